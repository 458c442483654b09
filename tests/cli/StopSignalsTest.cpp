// The stop request of a signal, in a child process of its own: the handlers are the process's.
#include <atomic>
#include <csignal>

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

} // namespace
