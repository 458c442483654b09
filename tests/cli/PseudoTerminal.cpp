/*
 * Runs a program on a pseudo-terminal, recording what it writes and typing the answers a callback
 * gives, and can replay such a record into the rows a terminal would show. run prepares the
 * argument and environment arrays, forks, and then polls the terminal until it closes or the time
 * is up. After that it reaps the child under the same deadline and kills it if it is still there.
 * screenOf touches no process: it works on the recorded text and a width alone.
 */
#include "PseudoTerminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace tt::test {

namespace {

// How often reply is asked while the program writes nothing.
constexpr long long kIdleMs = 20;

// Old entries of a name go before the new one is added, so a changed name appears once. The "=" in
// the comparison keeps a change to PATH from removing PATHEXT.
std::vector<std::string> environmentWith(const std::vector<std::string> &changes) {
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry)
        result.emplace_back(*entry);
    for (const std::string &change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(result, [&](const std::string &e) { return e.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    }
    return result;
}

} // namespace

PseudoTerminal::Run PseudoTerminal::run(const std::vector<std::string> &argv, int columns,
                                        const std::vector<std::string> &environment,
                                        const Reply &reply, std::chrono::milliseconds ceiling) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> envStrings = environmentWith(environment);
    // These pointers lead into argv and envStrings, so neither may change before execve; the null
    // at the end of each array marks its length.
    std::vector<char *> args, env;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (std::string &e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);
    winsize size{};
    // The size is handed to forkpty, so the program finds the right width from its first query.
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);

    Run result;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return result;
    // The child does nothing but execve; if that fails it leaves with 127, which the parent sees
    // as the exit code.
    if (pid == 0) {
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    // One deadline covers both the reading and the wait for the child's end.
    const auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master, POLLIN, 0};
        // The wait is cut to what is left: with 7 ms to go it polls for 7, not 20.
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kIdleMs)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0) {
            // Quiet for a while: a question may be waiting for its answer.
            if (reply) {
                const std::string typed = reply(result.output);
                if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0)
                    break;
            }
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // EIO: every descriptor of the child's side is closed, so the child is gone.
        if (n <= 0)
            break;
        // A read can end in the middle of a prompt or an escape sequence, so reply gets the whole
        // text, not the new piece.
        result.output.append(buffer, static_cast<std::size_t>(n));
        if (reply) {
            const std::string typed = reply(result.output);
            if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0)
                break;
        }
    }
    // The terminal closes a moment before the child ends.
    int status = 0;
    // WNOHANG returns 0 while the child runs; a blocking wait here could outlast the ceiling.
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
        ::usleep(2000);
        ended = ::waitpid(pid, &status, WNOHANG);
    }
    if (ended == 0) {
        // Still running at the ceiling: a hang.
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait may block; it reaps the child.
        ended = ::waitpid(pid, &status, 0);
    } else {
        result.finished = true;
    }
    ::close(master);
    // A killed child's status is not copied, so check finished before the other fields.
    if (ended == pid && result.finished) {
        result.signaled = WIFSIGNALED(status);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

TerminalScreen screenOf(const std::string &output, int columns) {
    TerminalScreen screen;
    screen.rows.emplace_back();
    std::size_t column = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        std::string &row = screen.rows.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            screen.rows.emplace_back();
            column = 0;
        } else if (c == '\033' && i + 1 < output.size() && output[i + 1] == '[') {
            // A sequence ends at its first byte from '@' to '~', so "\033[31m" is skipped whole.
            // One cut off by the end of the output ends the loop.
            std::size_t end = i + 2;
            while (end < output.size() && !(output[end] >= '@' && output[end] <= '~'))
                ++end;
            if (end < output.size() && output[end] == 'K' && row.size() > column)
                row.resize(column);
            i = end;
        } else {
            // Wrapping waits for the next character: at 3 columns "abc\r" stays on its row, while
            // "abcd" gives "abc" and "d" with wrapped at 1.
            if (column >= static_cast<std::size_t>(columns)) {
                ++screen.wrapped;
                screen.rows.emplace_back();
                column = 0;
            }
            // Fetched again because adding a row may have moved the vector's strings, leaving row
            // dangling.
            std::string &current = screen.rows.back();
            // After a return the old text is overwritten in place, so "abc\rx" shows "xbc"; at the
            // row's end it grows by one.
            if (current.size() <= column)
                current.resize(column + 1, ' ');
            current[column++] = c;
        }
    }
    return screen;
}

} // namespace tt::test
