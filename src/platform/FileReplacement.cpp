#include "platform/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FolderDescriptor.h"
#include "platform/SystemError.h"

namespace tt::platform {

namespace {

constexpr int kNameAttempts = 100;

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

Result<void> FileReplacement::replace(const std::filesystem::path &target, std::string_view bytes) {
    const std::filesystem::path parent = target.parent_path();
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return Error{"\"" + target.string() + "\" names no file", 0};
    Result<FolderDescriptor> folder = FolderDescriptor::open(parent.empty() ? "." : parent);
    if (!folder)
        return failure(target, folder.error().code);
    const int at = folder.value().fd();
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = randomName(name);
        fd = ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            return failure(target, errno);
    }
    if (fd < 0)
        return failure(target, EEXIST);
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlinkat(at, temporary.c_str(), 0);
        return failure(target, error);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // The old file's permissions go on, so that those who could read it still can.
    struct stat old {};
    if (::fstatat(at, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 07777) != 0)
        return abandon(errno);
    if (::fsync(fd) != 0 && errno != EINVAL)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(at, temporary.c_str(), 0);
        return failure(target, error);
    }
    if (::renameat(at, temporary.c_str(), at, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(at, temporary.c_str(), 0);
        return failure(target, error);
    }
    return {};
}

} // namespace tt::platform
