#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

RegularFile RegularFile::open(const std::filesystem::path &path) {
    RegularFile file;
    int fd = -1;
    do {
        // O_NOCTTY: a terminal named as a PDF must not become our controlling terminal.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.kind = kindOf(st.st_mode);
        ::close(fd);
        return file;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    file.fd = fd;
    return file;
}

std::string RegularFile::failure(const std::filesystem::path &path) const {
    const std::string name = "\"" + path.string() + "\"";
    if (!kind.empty())
        return name + " is " + kind + ", not a PDF file.";
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    const char *text = ::strerror_r(error, buffer, sizeof buffer);
    return "Cannot open " + name + ": " + text;
}

} // namespace tt::platform
