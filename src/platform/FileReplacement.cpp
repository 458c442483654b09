/*
 * Writes a file's new content to a temporary file in the target's folder and renames it over the
 * target at commit, so the old file stays whole until then. Bytes pass through a buffer, and the
 * first error sticks: later writes do nothing and commit reports it. An object destroyed without a
 * successful commit removes its temporary file.
 */
#include "platform/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace tt::platform {

namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kBufferBytes = 1 << 16;

// At most 218 bytes: a dot, 200 of the target's name, then a dot and 16 hex digits.
std::string randomName(const std::string &target) {
    std::random_device device;
    const unsigned long long value = (static_cast<unsigned long long>(device()) << 32) ^
                                     static_cast<unsigned long long>(device());
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", value);
    // Cut so that the name stays within NAME_MAX whatever the target's length.
    return "." + target.substr(0, 200) + suffix;
}

Error failure(const std::filesystem::path &target, int error) {
    return {"cannot replace \"" + target.string() + "\": " + systemErrorText(error), error};
}

} // namespace

FileReplacement::FileReplacement(std::filesystem::path target, int folder, std::string temporary,
                                 int fd)
    : m_target(std::move(target)), m_folder(folder), m_temporary(std::move(temporary)), m_fd(fd) {
    m_buffer.reserve(kBufferBytes);
}

// The source gives up its descriptors and temporary name, or its destructor would close and unlink
// what the new object now owns.
FileReplacement::FileReplacement(FileReplacement &&other) noexcept
    : m_target(std::move(other.m_target)), m_folder(other.m_folder),
      m_temporary(std::move(other.m_temporary)), m_fd(other.m_fd), m_error(other.m_error),
      m_buffer(std::move(other.m_buffer)) {
    other.m_folder = -1;
    other.m_fd = -1;
    other.m_temporary.clear();
}

FileReplacement::~FileReplacement() {
    discard();
    if (m_folder >= 0)
        ::close(m_folder);
}

// Safe to repeat, since each step clears what it released. It needs m_folder still open for the
// unlink, so the destructor closes that last.
void FileReplacement::discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty() && m_folder >= 0)
        ::unlinkat(m_folder, m_temporary.c_str(), 0);
    m_temporary.clear();
}

Result<FileReplacement> FileReplacement::begin(const std::filesystem::path &target) {
    const std::filesystem::path parent = target.parent_path();
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return Error{"\"" + target.string() + "\" names no file", 0};
    const std::filesystem::path folderPath = parent.empty() ? "." : parent;
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return failure(target, errno);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temporary = randomName(name);
        // O_EXCL refuses a name already taken, which leads to another attempt; mode 0600 keeps the
        // content private until commit.
        const int fd = ::openat(folder, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return FileReplacement(target, folder, std::move(temporary), fd);
        if (errno != EEXIST && errno != EINTR) {
            // Saved first, as close may change errno.
            const int error = errno;
            ::close(folder);
            return failure(target, error);
        }
    }
    ::close(folder);
    return failure(target, EEXIST);
}

// Loops because write may take only part of the bytes. The buffer is emptied even on failure, when
// the rest is lost and m_error stays set.
bool FileReplacement::flush() {
    std::size_t done = 0;
    while (m_error == 0 && done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as EIO; otherwise the loop might never end.
        if (n <= 0)
            m_error = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return m_error == 0;
}

bool FileReplacement::write(std::string_view bytes) {
    if (m_error != 0 || m_fd < 0)
        return false;
    // With 40000 bytes held, 30000 more would pass 65536, so the 40000 go out first.
    if (m_buffer.size() + bytes.size() > kBufferBytes && !flush())
        return false;
    // The buffer is empty here, as anything held was flushed above, so assign overwrites nothing.
    if (bytes.size() >= kBufferBytes) {
        m_buffer.assign(bytes);
        return flush();
    }
    m_buffer.append(bytes);
    return true;
}

Result<void> FileReplacement::commit() {
    if (m_fd < 0)
        return failure(m_target, EBADF);
    const std::string name = m_target.filename().string();
    flush();
    // The old file's permissions go on, so that those who could read it still can.
    struct stat old {};
    if (m_error == 0 && ::fstatat(m_folder, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(m_fd, old.st_mode & 07777) != 0)
        m_error = errno;
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content. EINVAL means the file can't be synced and is let pass.
    if (m_error == 0 && ::fsync(m_fd) != 0 && errno != EINVAL)
        m_error = errno;
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
    if (m_error == 0 && ::renameat(m_folder, m_temporary.c_str(), m_folder, name.c_str()) != 0)
        m_error = errno;
    if (m_error != 0) {
        discard();
        return failure(m_target, m_error);
    }
    // The temporary name no longer exists, so the destructor has nothing to unlink.
    m_temporary.clear();
    return {};
}

Result<void> FileReplacement::replace(const std::filesystem::path &target, std::string_view bytes) {
    Result<FileReplacement> replacement = begin(target);
    if (!replacement)
        return replacement.error();
    // The result can be ignored: a failure stays in m_error and commit returns it.
    replacement.value().write(bytes);
    return replacement.value().commit();
}

} // namespace tt::platform
