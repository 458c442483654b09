#pragma once

#include <filesystem>
#include <string>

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

    explicit ScratchFolder(const std::string &prefix = kDefaultPrefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // Empty when the folder could not be made; error() then holds the system's error number.
    const std::filesystem::path &path() const { return m_path; }
    int error() const { return m_error; }

    // The temporary folder scratch folders go to.
    static std::filesystem::path temporaryFolder();
    // Removes the folders left under temp by ended processes, as described above; returns
    // how many it removed.
    static int removeLeftovers(const std::filesystem::path &temp = temporaryFolder(),
                               const std::string &prefix = kDefaultPrefix);

private:
    std::filesystem::path m_path;
    int m_error = 0;
    int m_lock = -1;
};

} // namespace tt::platform
