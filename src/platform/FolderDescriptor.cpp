/*
 * Opens folders as owned descriptors and walks below them one name at a time. A walk starts on a
 * second descriptor for the starting folder and replaces it with the next folder's at each step,
 * so the object it was called on stays open and unchanged.
 */
#include "platform/FolderDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace tt::platform {

namespace {

// On failure returns -1 with errno set, which the caller must read before a later call changes it;
// a call cut short by a signal is repeated.
int openFolderAt(int at, const char *name, int extra) {
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

Result<FolderDescriptor> FolderDescriptor::open(const std::filesystem::path &folder) {
    const int fd = openFolderAt(AT_FDCWD, folder.c_str(), 0);
    if (fd < 0)
        return Error{
            "cannot open the folder \"" + folder.string() + "\": " + systemErrorText(errno), errno};
    return FolderDescriptor(fd);
}

// The source keeps -1, which its destructor skips, so the descriptor is closed once.
FolderDescriptor::FolderDescriptor(FolderDescriptor &&other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

FolderDescriptor &FolderDescriptor::operator=(FolderDescriptor &&other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FolderDescriptor::~FolderDescriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<FolderDescriptor> FolderDescriptor::descend(const std::filesystem::path &relative) const {
    if (relative.is_absolute())
        return Error{"\"" + relative.string() + "\" is an absolute path", 0};
    // The first step starts from a copy, so that every step closes what the one before opened.
    FolderDescriptor at(openFolderAt(m_fd, ".", 0));
    if (at.m_fd < 0)
        return Error{"cannot open the folder again: " + systemErrorText(errno), errno};
    for (const std::filesystem::path &name : relative) {
        // A trailing slash, as in "a/b/", gives an empty last name, which adds no step.
        if (name.empty() || name == ".")
            continue;
        // Refused wherever it stands, so even "a/..", which would end where it began, gives an
        // error.
        if (name == "..")
            return Error{"\"" + relative.string() + "\" leads out of the folder", 0};
        const int next = openFolderAt(at.m_fd, name.c_str(), O_NOFOLLOW);
        if (next < 0) {
            // Kept now, since the fstatat below may change errno.
            const int error = errno;
            // With O_DIRECTORY a link gives ENOTDIR, as a file does; the name itself tells.
            struct stat entry {};
            if (error == ELOOP ||
                (error == ENOTDIR &&
                 ::fstatat(at.m_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(entry.st_mode)))
                return Error{"\"" + name.string() + "\" on the way is a symbolic link", error};
            return Error{"cannot open \"" + name.string() + "\": " + systemErrorText(error), error};
        }
        // The move closes the parent's descriptor, so it must come after the child was opened from
        // it.
        at = FolderDescriptor(next);
    }
    return at;
}

} // namespace tt::platform
