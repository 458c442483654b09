#include "cli/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace tt::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void onSignal(int signal) {
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) {
        // The second signal: the user insists. The default action ends the process as soon as
        // the handler returns and unblocks it.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);
        return;
    }
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

// Ends the process by the signal that came, as its default action does.
[[noreturn]] void endBySignal() {
    const int signal = g_signal.load();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached while the signal's default action ends the process.
    ::_exit(128 + signal);
}

} // namespace

StopSignals::StopSignals(std::function<void()> onStop, std::function<void()> beforeEnd)
    : m_onStop(std::move(onStop)), m_beforeEnd(std::move(beforeEnd)) {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    // A read or write cut by the signal goes on; the watcher tells the run.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : kStopSignals)
        ::sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    try {
        m_watcher = std::thread([this] { watch(); });
    } catch (const std::system_error &) {
        // No thread to tell the run (the process's limits refused one): a signal then ends
        // the process at once, as it would without us. Pictures are published whole, so none
        // stays half-written.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (const int signal : kStopSignals)
            ::sigaction(signal, &fallback, nullptr);
    }
}

StopSignals::~StopSignals() {
    m_quit.store(true);
    const char wake = 0;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &wake, 1);
    if (m_watcher.joinable())
        m_watcher.join();
}

void StopSignals::watch() {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    while (!m_quit.load()) {
        int timeout = 100;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                // The run did not end in time: whatever still runs is not waited for.
                if (m_beforeEnd)
                    m_beforeEnd();
                endProcess(1);
            }
            // Short steps: the run is told again in case it had not started yet.
            timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 20));
        }
        pollfd wait{g_pipe[0], POLLIN, 0};
        // A short timeout also covers a pipe that could not be made: the flag alone then tells.
        ::poll(&wait, 1, timeout);
        char drain[16];
        while (g_pipe[0] >= 0 && ::read(g_pipe[0], drain, sizeof drain) > 0) {
        }
        if (g_signal.load() != 0 && !m_quit.load()) {
            if (!deadline)
                deadline = Clock::now() + std::chrono::milliseconds(kGraceMilliseconds);
            // A run that had not started yet when the signal came raises its flag as it
            // starts: the request is repeated until the run is over.
            m_onStop();
        }
    }
}

int StopSignals::received() {
    return g_signal.load();
}

void StopSignals::endProcess(int code) {
    // Another thread may hold a stream's lock for good: such a stream is left as it is.
    for (std::FILE *stream : {stdout, stderr}) {
        if (::ftrylockfile(stream) == 0) {
            ::fflush_unlocked(stream);
            ::funlockfile(stream);
        }
    }
    if (g_signal.load() != 0)
        endBySignal();
    ::_exit(code);
}

void StopSignals::endBySignalIfReceived() {
    if (g_signal.load() == 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    endBySignal();
}

} // namespace tt::cli
