#pragma once

#include <filesystem>

#include "platform/Result.h"

namespace tt::platform {

// An open folder, and the folders below it reached from it alone. A path below a folder is
// walked one name at a time, each opened relative to the folder before it and never through a
// symbolic link, so no link anywhere on the way (planted, or swapped in while walking) can lead
// out of the folder; O_NOFOLLOW on the whole path would guard its last name only.
class FolderDescriptor {
public:
    // The folder the user named, links on its own path followed as for any path they give.
    static Result<FolderDescriptor> open(const std::filesystem::path &folder);

    FolderDescriptor(FolderDescriptor &&other) noexcept;
    FolderDescriptor &operator=(FolderDescriptor &&other) noexcept;
    FolderDescriptor(const FolderDescriptor &) = delete;
    FolderDescriptor &operator=(const FolderDescriptor &) = delete;
    ~FolderDescriptor();

    // The folder at relative below this one (empty or "." : this folder again). Refused: an
    // absolute path, "..", and any name on the way that is a link or no folder.
    Result<FolderDescriptor> descend(const std::filesystem::path &relative) const;

    int fd() const { return m_fd; }

private:
    explicit FolderDescriptor(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace tt::platform
