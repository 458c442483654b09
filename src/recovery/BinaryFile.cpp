/*
 * Wraps one POSIX descriptor for reading and writing whole buffers, with -1 in m_fd meaning that
 * no file is open. Opening or creating a file first closes the one held before, and the destructor
 * closes the last. The transfer loops carry on after short transfers and signal interruptions, so
 * callers see only a full count, the end of the file or a failure.
 */
#include "recovery/BinaryFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace tt::recovery {

BinaryFile::~BinaryFile() {
    close();
}

bool BinaryFile::openForReading(const std::filesystem::path &path) {
    close();
    // Only a regular file: a named pipe would block the open and a device never end.
    const platform::Result<int> file = platform::RegularFile::open(path);
    if (!file) {
        // The cause is left in errno, where createForWriting() leaves its own; an error without a
        // code becomes EINVAL so that errno is not zero.
        errno = file.error().code ? file.error().code : EINVAL;
        return false;
    }
    m_fd = file.value();
    return true;
}

bool BinaryFile::createForWriting(const std::filesystem::path &path) {
    close();
    do {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0;
}

// size is written only on success; otherwise the caller's value stays as it was.
bool BinaryFile::regularFileSize(std::uint64_t &size) const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::int64_t BinaryFile::readUpTo(char *buffer, std::size_t count) {
    if (m_fd < 0)
        return -1;
    std::size_t done = 0;
    // One read may bring less than asked: of 100 bytes, 60 can come first and 40 next. If the
    // second read returns 0 instead, the file has ended and the result is 60.
    while (done < count) {
        const ssize_t got = ::read(m_fd, buffer + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool BinaryFile::writeAll(const char *data, std::size_t count) {
    if (m_fd < 0)
        return false;
    while (count > 0) {
        const ssize_t put = ::write(m_fd, data, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

bool BinaryFile::close() {
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    // Forgotten before the close, so a later close() or the destructor cannot close the same
    // number again after the system has given it to another file.
    m_fd = -1;
    // After EINTR the descriptor is already released on Linux; retrying could close another.
    return ::close(fd) == 0 || errno == EINTR;
}

} // namespace tt::recovery
