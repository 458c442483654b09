#include "imaging/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace tt::imaging {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kTemporaryAttempts = 100;

std::string temporaryName() {
    // Per-thread generator: names only need to be unlikely to clash; O_EXCL settles the rest.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char name[40];
    std::snprintf(name, sizeof name, ".tt-save-%016llx",
                  static_cast<unsigned long long>(generator()));
    return name;
}

} // namespace

OutputFile::OutputFile(std::filesystem::path folder, Naming naming)
    : m_folder(std::move(folder)), m_naming(naming) {
    if (m_naming != Naming::Automatic || !createUnnamed())
        createTemporary();
}

bool OutputFile::createUnnamed() {
    // The name is given later by linking /proc/self/fd/N, so the process file system must be
    // there; without it the hidden-name route is taken.
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (!procMounted)
        return false;
    // 0666 lets the process umask decide the final permissions, as for any new file.
    const int fd = ::open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // A file system without unnamed files answers EOPNOTSUPP (old kernels EISDIR or
    // EINVAL); any other error is the folder's, which the hidden-name route then reports.
    if (fd < 0)
        return false;
    m_fd = fd;
    m_unnamed = true;
    m_buffer.reserve(kBufferSize);
    return true;
}

OutputFile::OutputFile(Replacing, const std::filesystem::path &target)
    : m_folder(target.has_parent_path() ? target.parent_path() : "."), m_naming(Naming::Automatic),
      m_target(target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        m_fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            fail(errno, "Cannot open \"" + target.string() + "\"");
        else
            m_buffer.reserve(kBufferSize);
        return;
    }
    createTemporary();
}

OutputFile OutputFile::replacing(const std::filesystem::path &target) {
    return OutputFile(Replacing{}, target);
}

void OutputFile::createTemporary() {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::filesystem::path candidate = m_folder / temporaryName();
        // 0666 lets the process umask decide the final permissions, as for any new file.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = std::move(candidate);
            m_buffer.reserve(kBufferSize);
            return;
        }
        if (errno != EEXIST) {
            fail(errno, "Cannot create a file in \"" + m_folder.string() + "\"");
            return;
        }
    }
    fail(EEXIST, "Cannot create a file in \"" + m_folder.string() + "\"");
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::fail(int error, const std::string &what) {
    if (m_status.ok())
        m_status = platform::Error::failed(error, what + ": " + platform::systemErrorText(error));
}

bool OutputFile::flush() {
    std::size_t offset = 0;
    while (offset < m_buffer.size()) {
        ssize_t n = ::write(m_fd, m_buffer.data() + offset, m_buffer.size() - offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "Cannot write \"" + m_folder.string() + "\"");
            m_buffer.clear();
            return false;
        }
        offset += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool OutputFile::write(const void *data, std::size_t size) {
    if (!good() || m_fd < 0)
        return false;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    if (m_digest)
        m_digest->update(bytes, size);
    m_bytesWritten += size;
    while (size > 0) {
        std::size_t room = kBufferSize - m_buffer.size();
        std::size_t take = size < room ? size : room;
        m_buffer.insert(m_buffer.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (m_buffer.size() == kBufferSize && !flush())
            return false;
    }
    return true;
}

bool OutputFile::close() {
    // An unnamed file lives only through its descriptor: publish() closes it once it has a name.
    if (m_unnamed && m_fd >= 0)
        return good() && flush();
    return closeDescriptor();
}

bool OutputFile::closeDescriptor() {
    if (m_fd < 0)
        return good();
    bool flushed = good() && flush();
    // Some file systems (NFS, quota-limited ones) report a failed write only at close.
    int closed = ::close(m_fd);
    int closeError = errno;
    m_fd = -1;
    if (flushed && closed != 0)
        fail(closeError, "Cannot write \"" + m_folder.string() + "\"");
    return good();
}

platform::Result<void> OutputFile::publish(const std::function<std::string(int)> &nameFor,
                                           std::filesystem::path *published) {
    // An unnamed file keeps its descriptor until it has a name; a hidden one is closed first.
    const bool ready = m_unnamed ? good() && m_fd >= 0 && flush() : close() && !m_temporary.empty();
    if (!ready) {
        discard();
        return m_status;
    }
    enum class Method { Unnamed, NoReplace, Link, Placeholder };
    Method method = m_unnamed                         ? Method::Unnamed
                    : m_naming == Naming::Link        ? Method::Link
                    : m_naming == Naming::Placeholder ? Method::Placeholder
                                                      : Method::NoReplace;
    const std::string descriptorPath = "/proc/self/fd/" + std::to_string(m_fd);
    for (int k = 0; k < kMaxNameAttempts; ++k) {
        std::filesystem::path target = m_folder / nameFor(k);
        int rc = -1;
        switch (method) {
        case Method::Unnamed:
            // linkat never replaces an existing name either. Following the /proc link names
            // the open file itself, which needs no privilege (AT_EMPTY_PATH would need
            // CAP_DAC_READ_SEARCH).
            rc = ::linkat(AT_FDCWD, descriptorPath.c_str(), AT_FDCWD, target.c_str(),
                          AT_SYMLINK_FOLLOW);
            // Some file systems report a failed write only at close: then the name goes again.
            if (rc == 0 && !closeDescriptor()) {
                ::unlink(target.c_str());
                discard();
                return m_status;
            }
            break;
        case Method::NoReplace:
            rc = ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, target.c_str(),
                             RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                method = Method::Link;
                --k;
                continue;
            }
            break;
        case Method::Link:
            rc = ::link(m_temporary.c_str(), target.c_str());
            if (rc != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)) {
                method = Method::Placeholder;
                --k;
                continue;
            }
            if (rc == 0)
                ::unlink(m_temporary.c_str());
            break;
        case Method::Placeholder: {
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                break;
            ::close(fd);
            rc = ::rename(m_temporary.c_str(), target.c_str());
            if (rc != 0) {
                int error = errno;
                ::unlink(target.c_str());
                errno = error;
            }
            break;
        }
        }
        if (rc == 0) {
            m_done = true;
            m_temporary.clear();
            if (published)
                *published = std::move(target);
            return m_status;
        }
        if (errno != EEXIST) {
            fail(errno, "Cannot name \"" + target.string() + "\"");
            discard();
            return m_status;
        }
    }
    fail(EEXIST, "No free file name for \"" + nameFor(0) + "\" in \"" + m_folder.string() + "\"");
    discard();
    return m_status;
}

platform::Result<void> OutputFile::commit() {
    if (!closeDescriptor()) {
        discard();
        return m_status;
    }
    if (!m_temporary.empty() && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        fail(errno, "Cannot write \"" + m_target.string() + "\"");
        discard();
        return m_status;
    }
    m_done = true;
    m_temporary.clear();
    return m_status;
}

void OutputFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_done && !m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_done = true;
}

} // namespace tt::imaging
