#include "cli/TerminalPasswords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <unistd.h>

#include "platform/NamedInput.h"

namespace tt::cli {

namespace {

// One question at a time, whatever the number of workers.
std::mutex g_terminalMutex;

// A write may take only part of the text or be interrupted by a signal, so the loop goes on from
// what is done. Empty text succeeds without a write.
bool writeAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Control characters of a file name are shown escaped, so a name can't drive the terminal.
std::string printable(const std::string &name) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up don't compare as negative and UTF-8 names pass
    // unchanged. The byte 0x1B splits into 1 and b and is written as \x1b.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

TerminalPasswords::TerminalPasswords(std::optional<platform::Password> given, bool ask,
                                     TerminalScreen *screen)
    : m_given(std::move(given)), m_ask(ask), m_screen(screen) {}

platform::PasswordProvider TerminalPasswords::provider() {
    return
        [this](const std::filesystem::path &pdf, bool retry) -> std::optional<platform::Password> {
            if (!retry && m_given)
                return m_given;
            if (!m_ask)
                return std::nullopt;
            return askOnTerminal(pdf, retry || m_given.has_value());
        };
}

bool TerminalPasswords::mayAsk(bool quiet, std::FILE *err) {
    return !quiet && ::isatty(STDIN_FILENO) && err == stderr && ::isatty(STDERR_FILENO) &&
           terminalAvailable();
}

bool TerminalPasswords::terminalAvailable() {
    // Opening /dev/tty fails when the process has no controlling terminal, so the open is the
    // whole test.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<platform::Password> TerminalPasswords::askOnTerminal(const std::filesystem::path &pdf,
                                                                   bool wrongBefore) const {
    const std::lock_guard lock(g_terminalMutex);
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // The screen's drawing would hide the question, or break into the answer.
    struct Aside {
        TerminalScreen *screen;
        explicit Aside(TerminalScreen *s) : screen(s) {
            if (screen)
                screen->questionStarts();
        }
        ~Aside() {
            if (screen)
                screen->questionOver();
        }
    } aside(m_screen);
    // Echo goes off before the question is shown, so that nothing typed once it is there is
    // echoed or thrown away by the flush.
    termios saved{};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // A screen that stepped aside left the cursor at the start of an empty line; otherwise
    // the question starts a line of its own.
    std::string question = m_screen ? "" : "\n";
    if (wrongBefore)
        question += "The password was wrong. ";
    question += "Password for " + printable(pdf.string()) + " (Enter skips): ";
    writeAll(fd, question);

    std::string typed;
    bool ended = false;
    while (!ended) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1 && c != '\n' && c != '\r') {
            typed += c;
            continue;
        }
        // A line end, the end of input, or a signal (Ctrl-C): the question is over. The
        // echo is switched back on below in every case.
        ended = true;
        if (n < 0) {
            std::fill(typed.begin(), typed.end(), '\0');
            typed.clear();
        }
    }
    if (isTerminal)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (typed.empty())
        return std::nullopt;
    platform::Password password(typed);
    std::fill(typed.begin(), typed.end(), '\0');
    return password;
}

platform::Result<platform::Password>
TerminalPasswords::readPasswordFile(const std::filesystem::path &file,
                                    const platform::RunControl &control) {
    // A password is a line; a file of more than this is no password file.
    platform::NamedInput::Limits limits;
    limits.maxBytes = 64 << 10;
    limits.firstLineOnly = true;
    platform::Result<std::string> read =
        platform::NamedInput::read(file, "the password file", control, limits);
    if (!read)
        return platform::Error{printable(read.error().message), read.error().code};
    std::string &line = read.value();
    if (const std::size_t end = line.find('\n'); end != std::string::npos) {
        std::fill(line.begin() + static_cast<std::ptrdiff_t>(end), line.end(), '\0');
        line.resize(end);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    platform::Password password(line);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

} // namespace tt::cli
