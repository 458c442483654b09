/*
 * Runs a program, or a function of the test itself, in a forked child and reports how it ended.
 * The constructor forks and sets up signals, output, environment and user before the exec; wait()
 * then polls for the end and kills the child at the deadline. The object owns its child through
 * m_pid, so a child nobody waited for is killed and reaped by the destructor.
 */
#include "support/Subprocess.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tt::test {

namespace {

ProcessEnd waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    ProcessEnd end;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0)
            return end;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // Reached with the child killed and reaped, but finished is not set, which tells a
            // timeout from a real end.
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.finished = true;
    end.peakKb = usage.ru_maxrss;
    end.signaled = WIFSIGNALED(status);
    end.signal = end.signaled ? WTERMSIG(status) : 0;
    // An exit with 3 gives signal 0 and exitCode 3; a death by SIGKILL gives signal 9 and exitCode
    // -1.
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

void redirect(const std::filesystem::path &path, int target) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, target) < 0)
        ::_exit(127);
    ::close(fd);
}

} // namespace

Subprocess::Subprocess(const std::vector<std::string> &argv, const Options &options) {
    // The pointers borrow from argv, which outlives the exec; execv needs the closing null.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // The child starts with default signal dispositions and an empty mask, whatever the
        // test runner set.
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.outFd >= 0) {
            if (::dup2(options.outFd, STDOUT_FILENO) < 0)
                ::_exit(127);
        } else {
            redirect(options.out, STDOUT_FILENO);
        }
        redirect(options.err, STDERR_FILENO);
        // "A=b=c" sets A to "b=c", as only the first equals sign splits; a bare "A" removes the
        // variable.
        for (const std::string &entry : options.environment) {
            const auto equals = entry.find('=');
            if (equals == std::string::npos)
                ::unsetenv(entry.c_str());
            else
                ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        // Groups go first, because after setuid the process may no longer change them. The output
        // files are already open by now, with the rights of the parent.
        if (options.uid != static_cast<uid_t>(-1) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(options.uid) != 0 ||
             ::setuid(options.uid) != 0))
            ::_exit(126);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

Subprocess::~Subprocess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void Subprocess::signal(int number) const {
    if (m_pid > 0)
        ::kill(m_pid, number);
}

ProcessEnd Subprocess::wait(std::chrono::milliseconds timeout) {
    const ProcessEnd end = waitFor(m_pid, timeout);
    // The pid may be reused once reaped, so signal() and the destructor must not touch it again.
    m_pid = -1;
    return end;
}

ProcessEnd Subprocess::runInChild(const std::function<int()> &body,
                                  std::chrono::milliseconds timeout) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // _exit skips the exit handlers and stdio buffers copied from the parent. Only the low 8 bits
    // of the result survive: 256 arrives as 0.
    if (pid == 0)
        ::_exit(body());
    return waitFor(pid, timeout);
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so even a zero timeout checks it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace tt::test
