// The stop request of a signal, in a child process of its own: the handlers are the process's.
#include <atomic>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/StopSignals.h"
#include "support/Subprocess.h"

namespace {

using namespace std::chrono_literals;

// A signal that comes before the run has raised its flag is not lost: the run that starts
// afterwards is stopped all the same. The process then ends by that signal.
TEST(StopSignalsTest, SignalBeforeTheRunStartsStillStopsItAndEndsByIt) {
    const tt::test::ProcessEnd end = tt::test::Subprocess::runInChild(
        [] {
            std::atomic<int> running{1};
            {
                const tt::cli::StopSignals signals([&] { running.store(0); });
                std::raise(SIGTERM);
                if (!tt::test::waitUntil([&] { return running.load() == 0; }, 5s))
                    return 1;
                // The run starts only now and raises its flag, as a save run does.
                running.store(1);
                if (!tt::test::waitUntil([&] { return running.load() == 0; }, 5s))
                    return 2;
                if (tt::cli::StopSignals::received() != SIGTERM)
                    return 3;
            }
            tt::cli::StopSignals::endBySignalIfReceived();
            return 4; // not reached: the signal ends the process
        },
        10s);
    ASSERT_TRUE(end.finished);
    EXPECT_TRUE(end.signaled) << "exit code " << end.exitCode;
    EXPECT_EQ(end.signal, SIGTERM);
}

// A run that does not come back after its stop is not waited for: a second after the signal
// the last words are said (the manifests flushed) and the process ends by the signal.
TEST(StopSignalsTest, ARunThatDoesNotEndIsEndedBySignalASecondLater) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const tt::test::ProcessEnd end = tt::test::Subprocess::runInChild(
        [&] {
            ::close(pipe[0]);
            const tt::cli::StopSignals signals([] {},
                                               [&] {
                                                   const char said = 1;
                                                   (void)!::write(pipe[1], &said, 1);
                                               });
            std::raise(SIGTERM);
            // The run, stuck where no stop reaches.
            for (;;)
                ::pause();
            return 1;
        },
        10s);
    ::close(pipe[1]);
    char said = 0;
    EXPECT_EQ(::read(pipe[0], &said, 1), 1) << "the last words were not said";
    ::close(pipe[0]);
    ASSERT_TRUE(end.finished) << "the process was waited for";
    EXPECT_TRUE(end.signaled) << "exit code " << end.exitCode;
    EXPECT_EQ(end.signal, SIGTERM);
}

} // namespace
