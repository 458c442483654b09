/*
 * Turns a path into a blocking read descriptor in steps: open, inspect the type, reset the flags.
 * A failure after the open closes the descriptor before returning, so the caller has one to close
 * only on success.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace tt::platform {

namespace {

const char *kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string quotedName(const std::filesystem::path &path) {
    return "\"" + path.string() + "\"";
}

Error openFailure(const std::filesystem::path &path, int error) {
    return {"Cannot open " + quotedName(path) + ": " + systemErrorText(error), error};
}

} // namespace

Result<int> RegularFile::open(const std::filesystem::path &path) {
    int fd = -1;
    // A signal can interrupt the open before it yields a descriptor; only that case is retried.
    do {
        // O_NOCTTY: a terminal named as a PDF must not become our controlling terminal.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return openFailure(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first because close may overwrite errno, and the message must name the original
        // cause.
        const int error = errno;
        ::close(fd);
        return openFailure(path, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{quotedName(path) + " is " + kindOf(st.st_mode) + ", not a PDF file.", 0};
    }
    // Reads the flags and writes them back minus O_NONBLOCK, so the other status flags keep their
    // values.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return openFailure(path, error);
    }
    return fd;
}

} // namespace tt::platform
