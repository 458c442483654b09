#include "cli/CommandLine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/ArgumentParser.h"
#include "cli/ExtractJob.h"
#include "cli/RecoverJob.h"
#include "platform/RunControl.h"

namespace tt::cli {

namespace {

// Ctrl-C asks the run to stop at its next page or object, so no half-written file stays;
// a second Ctrl-C ends the process at once. The handler only stores a flag; SignalWatcher
// turns it into a stop request on the run's control.
std::atomic<int> g_interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

void stopOnInterrupt(int) {
    g_interrupted.store(1, std::memory_order_relaxed);
}

class SignalWatcher {
public:
    explicit SignalWatcher(platform::RunControl &control)
        : m_thread([this, &control](std::stop_token done) {
              std::unique_lock lock(m_mutex);
              // Woken at once when the job ends, so the watcher never delays the exit.
              while (!m_wake.wait_for(lock, done, std::chrono::milliseconds(20), [] {
                  return g_interrupted.load(std::memory_order_relaxed) != 0;
              })) {
                  if (done.stop_requested())
                      return;
              }
              control.request_stop();
          }) {}

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = stopOnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int runCommandLine(int argc, char **argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommand command = ArgumentParser::parse(arguments);
    switch (command.action) {
    case ParsedCommand::Action::Help:
        std::fputs(ArgumentParser::usage(), stdout);
        return ExitOk;
    case ParsedCommand::Action::Version:
        std::puts("TolvenTools PDF Image Extractor v2.0");
        return ExitOk;
    case ParsedCommand::Action::UsageError:
        std::fprintf(stderr, "pdf-image-extractor: %s\n\n%s", command.error.c_str(),
                     ArgumentParser::usage());
        return ExitUsage;
    case ParsedCommand::Action::Extract: {
        platform::RunControl control;
        const SignalWatcher watcher(control);
        installInterruptHandler();
        return ExtractJob(command.extract).run(control).allWell ? ExitOk : ExitFailed;
    }
    case ParsedCommand::Action::Recover: {
        platform::RunControl control;
        const SignalWatcher watcher(control);
        installInterruptHandler();
        return RecoverJob(command.recover).run(control) ? ExitOk : ExitFailed;
    }
    }
    return ExitUsage;
}

} // namespace tt::cli
