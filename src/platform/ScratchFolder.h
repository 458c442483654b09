#pragma once

#include <filesystem>
#include <string>

#include "platform/Result.h"

namespace tt::platform {

// A private folder under the temporary folder ($TMPDIR, else /tmp) for one process's scratch
// files, such as the recovery's rebuilt PDFs; removed with its contents when the object goes.
//
// A process that is killed cannot remove its folder, so each folder tells whose it is: its
// name holds the process id, and the process holds a lock (flock) on it for as long as it
// exists. The first scratch folder a process makes first removes the folders of this user
// and this prefix whose process is gone and whose lock is free; never another user's, never
// one still in use.
class ScratchFolder {
public:
    static constexpr const char *kDefaultPrefix = "tt-recovery";

    // A new folder; the error holds the system's error number when it could not be made.
    static Result<ScratchFolder> make(const std::string &prefix = kDefaultPrefix);
    ~ScratchFolder();
    ScratchFolder(ScratchFolder &&other) noexcept;
    ScratchFolder &operator=(ScratchFolder &&) = delete;
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

    // The temporary folder scratch folders go to.
    static std::filesystem::path temporaryFolder();
    // Removes the folders left under temp by ended processes, as described above; returns
    // how many it removed.
    static int removeLeftovers(const std::filesystem::path &temp = temporaryFolder(),
                               const std::string &prefix = kDefaultPrefix);

private:
    ScratchFolder(std::filesystem::path path, int lock) : m_path(std::move(path)), m_lock(lock) {}

    std::filesystem::path m_path;
    int m_lock = -1;
};

} // namespace tt::platform
