#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tt::test {

// How a child process ended.
struct ProcessEnd {
    bool finished = false; // false: still running at the timeout, then killed
    bool signaled = false;
    int exitCode = -1;
    int signal = 0;
    // The child's largest resident set in KiB, from the kernel's account of the reaped child.
    long peakKb = 0;
};

// A program run as a child process, its standard output and error going to files. Waiting is
// always bounded: a child that hangs is killed, so a fault makes the test fail, never hang.
class Subprocess {
public:
    struct Options {
        std::filesystem::path out = "/dev/null";
        std::filesystem::path err = "/dev/null";
        // "NAME=value" entries set in the child's environment; "NAME" alone removes it.
        std::vector<std::string> environment;
        // The child's standard output, when given, instead of out (for a pipe).
        int outFd = -1;
        // The user the child runs as (root only; -1 keeps ours).
        uid_t uid = static_cast<uid_t>(-1);
    };

    Subprocess(const std::vector<std::string> &argv, const Options &options);
    ~Subprocess();
    Subprocess(const Subprocess &) = delete;
    Subprocess &operator=(const Subprocess &) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int number) const;
    ProcessEnd wait(std::chrono::milliseconds timeout);

    // Runs body in a forked child and waits for it as above; the child's exit code is what
    // body returns.
    static ProcessEnd runInChild(const std::function<int()> &body,
                                 std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
};

// Polls condition every few milliseconds until it holds or the timeout passes.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

} // namespace tt::test
