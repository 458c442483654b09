/*
 * Deletes a file only after its content has been read and found to match an expected digest. The
 * path's folder part is walked first, and the descriptor reached there serves the open, the second
 * look at the name and the removal, so all three act in the same folder even if its path is
 * renamed meanwhile. Content that differs or cannot be read leaves the file in place and is
 * reported as an outcome, not an error.
 */
#include "platform/MatchingFileRemoval.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Sha256.h"
#include "platform/SystemError.h"

namespace tt::platform {

namespace {

// The digest of what fd holds, or empty when it cannot be read to its end.
std::string digestOf(int fd) {
    Sha256 hash;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            return hash.finishHex();
        hash.update(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

Result<MatchingFileRemoval::Outcome>
MatchingFileRemoval::remove(const FolderDescriptor &folder, const std::filesystem::path &relative,
                            std::string_view sha256) {
    // "a/b.txt" splits into the name "b.txt" and the folder "a"; "a/" has an empty name and is
    // refused.
    const std::filesystem::path name = relative.filename();
    if (name.empty() || name == "." || name == "..")
        return Error{"\"" + relative.string() + "\" names no file", 0};
    Result<FolderDescriptor> parent = folder.descend(relative.parent_path());
    if (!parent)
        return parent.error();
    // Borrowed from parent, which must stay alive until the last use below.
    const int at = parent.value().fd();
    // O_NONBLOCK: a named pipe put in the file's place must not hold the run.
    int fd;
    do {
        fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return Outcome::Missing;
        if (error == ELOOP)
            return Error{"\"" + name.string() + "\" is a symbolic link", error};
        return Error{"cannot open \"" + name.string() + "\": " + systemErrorText(error), error};
    }
    struct stat opened {};
    // Asked of the open descriptor, not the name, and before any read, so a pipe or device is
    // never read from.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return Error{"\"" + name.string() + "\" is not a regular file", 0};
    }
    const std::string digest = digestOf(fd);
    ::close(fd);
    // The comparison is by exact text, so sha256 must be in the form finishHex() gives. The test
    // for empty keeps a failed read from matching an empty sha256.
    if (digest.empty() || digest != sha256)
        return Outcome::OtherContent;
    // The name must still be the file just digested: one swapped in meanwhile stays.
    struct stat named {};
    if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Outcome::Missing : Outcome::OtherContent;
    // Device and inode number together identify a file; the inode number alone may recur on
    // another file system.
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return Outcome::OtherContent;
    if (::unlinkat(at, name.c_str(), 0) != 0) {
        const int error = errno;
        // Someone else removed the name after the look above, which leaves nothing to do.
        if (error == ENOENT)
            return Outcome::Missing;
        return Error{"cannot remove \"" + name.string() + "\": " + systemErrorText(error), error};
    }
    return Outcome::Removed;
}

} // namespace tt::platform
