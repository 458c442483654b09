/*
 * Makes a process's scratch folder and clears away those that ended processes left behind. make()
 * sweeps the temporary folder the first time a prefix and folder are used together, then creates
 * and locks a folder whose name carries the process id. The sweep reads that id back and tries the
 * same lock, so the name and lock made in make() must stay in step with ownerOf() and
 * removeLeftovers().
 */
#include "platform/ScratchFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace tt::platform {

namespace {

// The process id in "<prefix>-<pid>-XXXXXX", or 0 when the name is not of that form.
pid_t ownerOf(const std::string &name, const std::string &prefix) {
    const std::string head = prefix + "-";
    if (name.compare(0, head.size(), head) != 0)
        return 0;
    char *end = nullptr;
    errno = 0;
    const long pid = std::strtol(name.c_str() + head.size(), &end, 10);
    // In "tt-recovery-4711-aB3xYz" the number ends at "-aB3xYz", seven characters: the dash and
    // mkdtemp's six.
    if (errno != 0 || pid <= 0 || *end != '-' || std::strlen(end) != 7)
        return 0;
    return static_cast<pid_t>(pid);
}

bool processExists(pid_t pid) {
    // Signal 0 delivers nothing and only checks; EPERM means the process exists but belongs to
    // another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::mutex g_sweepMutex;
std::set<std::string> g_swept; // prefix and folder, once per process

} // namespace

fs::path ScratchFolder::temporaryFolder() {
    const char *tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
}

int ScratchFolder::removeLeftovers(const fs::path &temp, const std::string &prefix) {
    DIR *dir = ::opendir(temp.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = ownerOf(name, prefix);
        if (owner == 0 || owner == ::getpid() || processExists(owner))
            continue;
        const fs::path folder = temp / name;
        struct stat st {};
        // Only a real folder of ours: the temporary folder is shared with every other user.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A free lock is the second proof that nobody works in the folder any more.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ec;
            // Removed while the lock is still held; the error code keeps one stubborn folder from
            // ending the sweep.
            fs::remove_all(folder, ec);
            if (!ec)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

Result<ScratchFolder> ScratchFolder::make(const std::string &prefix) {
    const fs::path temp = temporaryFolder();
    {
        std::lock_guard lock(g_sweepMutex);
        // The mutex stays held through the sweep, so a second thread makes its folder only after
        // it.
        if (g_swept.insert(prefix + "\n" + temp.string()).second)
            removeLeftovers(temp, prefix);
    }
    std::string pattern = (temp / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) {
        const int error = errno;
        return Error::failed(error, "cannot make a folder in \"" + temp.string() +
                                        "\": " + systemErrorText(error));
    }
    const int lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Without a lock the folder is still used; its living process id alone then keeps other sweeps
    // away.
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    return ScratchFolder(std::move(pattern), lock);
}

// The emptied path and the -1 keep the moved-from object's destructor from removing the folder or
// closing the lock.
ScratchFolder::ScratchFolder(ScratchFolder &&other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_lock(std::exchange(other.m_lock, -1)) {}

ScratchFolder::~ScratchFolder() {
    if (!m_path.empty()) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    if (m_lock >= 0)
        ::close(m_lock);
}

} // namespace tt::platform
