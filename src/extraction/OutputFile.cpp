/*
 * Collects bytes in memory and passes them to a descriptor in large chunks, then puts the result
 * in place with a rename. The calls run open, then any number of writes, then commit; the
 * destructor discards whatever was not committed. The first errno is kept in m_error, which blocks
 * later writes and the rename, so a caller may check only the result of commit.
 */
#include "extraction/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tt::extraction {

namespace {

// The process id separates processes and the counter separates calls within one, across threads;
// the random part makes a clash with a leftover file unlikely.
std::string temporarySuffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 1000000);
}

} // namespace

OutputFile::OutputFile(fs::path target) : m_target(std::move(target)) {}

OutputFile::~OutputFile() {
    if (!m_committed)
        discard();
}

bool OutputFile::open() {
    m_buffer.reserve(kBufferSize);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link takes the temporary route and the rename
    // replaces the link itself, not the file it points to.
    if (::lstat(m_target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            m_error = errno;
        return m_fd >= 0;
    }
    // O_EXCL with a fresh name: nothing planted under the name can be written through.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary =
            m_target.parent_path() / ("." + m_target.filename().string() + temporarySuffix());
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        // Only a name clash is worth another name; a missing folder or denied access would fail
        // the same way each time.
        if (errno != EEXIST)
            break;
    }
    m_error = errno;
    m_temporary.clear();
    return false;
}

bool OutputFile::writeAll(const void *data, std::size_t size) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        // Counted as a full disk, since retrying a write that makes no progress could loop
        // forever.
        if (written == 0) {
            m_error = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool OutputFile::flush() {
    if (m_buffer.empty() || m_error != 0)
        return m_error == 0;
    const bool ok = writeAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
}

bool OutputFile::write(const void *data, std::size_t size) {
    if (m_fd < 0 || m_error != 0)
        return false;
    if (m_buffer.size() + size <= kBufferSize) {
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
        return true;
    }
    // Earlier bytes must go out first to keep their order: with 65000 buffered, 600 more exceed
    // 65536, so the 65000 are written and the 600 start a new buffer.
    if (!flush())
        return false;
    if (size >= kBufferSize)
        return writeAll(data, size);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::commit() {
    if (m_fd < 0)
        return false;
    // The result can be ignored because a failure stays in m_error, checked below.
    flush();
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
    if (m_error == 0 && !m_temporary.empty() &&
        ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        m_error = errno;
    if (m_error != 0) {
        discard();
        return false;
    }
    m_committed = true;
    return true;
}

void OutputFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_buffer.clear();
}

} // namespace tt::extraction
