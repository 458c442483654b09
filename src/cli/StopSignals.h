#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tt::cli {

// SIGINT, SIGTERM and SIGHUP stop a command-line run at its next step; a second one ends the
// process at once. The handler itself only records the signal and writes a byte into a pipe
// (nothing else is safe inside a signal handler); a watcher thread reads the pipe and asks the
// run to stop. SIGPIPE is ignored: a reader of our output that goes away must not cost the
// pictures still being written. One instance at a time.
class StopSignals {
public:
    // onStop runs on the watcher thread once a signal has come.
    explicit StopSignals(std::function<void()> onStop);
    // Stops the watcher; the handlers stay, so a late signal still ends the run's tail.
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The first signal that came, or 0.
    static int received();

    // After a signal: flushes the standard streams and ends the process by that same signal,
    // so that whoever started us (a shell loop, a script) sees it and stops too. Returns when
    // no signal came.
    static void endBySignalIfReceived();

private:
    void watch();

    std::function<void()> m_onStop;
    std::atomic<bool> m_quit{false};
    std::thread m_watcher;
};

} // namespace tt::cli
