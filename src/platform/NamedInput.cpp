#include "platform/NamedInput.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RunControl.h"
#include "platform/SystemError.h"

namespace tt::platform {

namespace {

// How long one wait lasts before the stop is looked at again.
constexpr int kPollMilliseconds = 50;

// "the list \"x\"", or with a capital when it begins the sentence.
std::string named(const std::filesystem::path &path, std::string_view what, bool first = true) {
    std::string text(what);
    if (first && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (path == "-")
        return text + " on standard input";
    return text + " \"" + path.string() + "\"";
}

Error systemFailure(const std::filesystem::path &path, std::string_view what, int error) {
    return {named(path, what) + " cannot be read: " + systemErrorText(error) + ".", error};
}

// Overwritten before it goes: the text may be a password.
void wipe(std::string &text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

} // namespace

Result<std::string> NamedInput::read(const std::filesystem::path &path, std::string_view what,
                                     const RunControl &control, const Limits &limits) {
    const bool standardInput = path == "-";
    int fd = STDIN_FILENO;
    if (!standardInput) {
        // O_NONBLOCK: opening a named pipe would otherwise wait for its writer. O_NOCTTY: a
        // terminal named here must not become our controlling terminal.
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return systemFailure(path, what, errno);
    }
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own)
                ::close(fd);
        }
    } closer{fd, !standardInput};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return systemFailure(path, what, errno);
    if (S_ISDIR(st.st_mode))
        return Error{named(path, what) + " is a folder, not a file.", EISDIR};
    // A terminal on standard input is someone typing the list; any other device may never end.
    const bool typed = standardInput && ::isatty(fd);
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !typed)
        return Error{named(path, what) + " is " +
                         (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device" : "no file") +
                         ", not a file or a pipe.",
                     0};

    std::string text;
    char chunk[16384];
    for (;;) {
        if (control.stop_requested()) {
            wipe(text);
            return Error{"Reading " + named(path, what, false) + " was stopped.", EINTR};
        }
        // Standard input keeps its blocking mode, which it shares with other processes: a
        // read only follows a poll that found data or the end.
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kPollMilliseconds);
        if (polled < 0 && errno != EINTR) {
            wipe(text);
            return systemFailure(path, what, errno);
        }
        if (polled <= 0)
            continue;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int error = errno;
            wipe(text);
            return systemFailure(path, what, error);
        }
        if (n == 0)
            break;
        if (text.size() + static_cast<std::size_t>(n) > limits.maxBytes) {
            std::fill(std::begin(chunk), std::end(chunk), '\0');
            wipe(text);
            return Error{named(path, what) + " is longer than " + std::to_string(limits.maxBytes) +
                             " bytes.",
                         EFBIG};
        }
        text.append(chunk, static_cast<std::size_t>(n));
        if (limits.firstLineOnly && text.find('\n') != std::string::npos)
            break;
    }
    std::fill(std::begin(chunk), std::end(chunk), '\0');
    return text;
}

} // namespace tt::platform
