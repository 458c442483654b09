#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tt::cli {

// SIGINT, SIGTERM and SIGHUP stop a command-line run at once; a second one ends the process at
// once. The handler itself only records the signal and writes a byte into a pipe (nothing else
// is safe inside a signal handler); a watcher thread reads the pipe and asks the run to stop.
// A run that has not ended a second after the signal (a worker inside a single long decode) is
// not waited for: the watcher ends the process by the signal. Pictures are published whole, so
// nothing half-written stays. SIGPIPE is ignored: a reader of our output that goes away must
// not cost the pictures still being written. One instance at a time.
class StopSignals {
public:
    // How long a stopped run may take to end before the process is ended under it.
    static constexpr int kGraceMilliseconds = 1000;

    // onStop runs on the watcher thread once a signal has come; beforeEnd runs there just
    // before the watcher ends the process (it must not wait for the run's threads).
    explicit StopSignals(std::function<void()> onStop, std::function<void()> beforeEnd = {});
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
    // Ends the process now, without destructors or exit handlers (threads may still run on
    // what they would free): by the signal that came, if one did, else with code. Flushes the
    // standard streams that no other thread is writing to.
    [[noreturn]] static void endProcess(int code);

private:
    void watch();

    std::function<void()> m_onStop;
    std::function<void()> m_beforeEnd;
    std::atomic<bool> m_quit{false};
    std::thread m_watcher;
};

} // namespace tt::cli
