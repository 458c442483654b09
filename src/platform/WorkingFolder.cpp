#include "platform/WorkingFolder.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tt::platform {

namespace {

constexpr const char *kFolderName = "OrluPDFExt2";

// The temporary folder is shared by every local user, so a folder found there is used only
// when nobody else can have placed, read or redirected anything in it.
bool isPrivateFolder(const fs::path &folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool makePrivateFolder(const fs::path &folder) {
    // mkdir never follows a link planted under the name: it fails with EEXIST instead, and
    // the check below then refuses whatever is there.
    ::mkdir(folder.c_str(), 0700);
    return isPrivateFolder(folder);
}

fs::path userTempFolder() {
    const char *tmpdir = std::getenv("TMPDIR");
    if (tmpdir && tmpdir[0] == '/')
        return fs::path(tmpdir);
    return fs::path("/tmp");
}

std::mutex g_lastResortMutex;
fs::path g_lastResort; // a fresh mkdtemp folder, once every fixed name was refused

std::mutex g_keptMutex;
fs::path g_kept; // the folder the single-instance guard holds, without a trailing "/"

fs::path lastResortFolder(const fs::path &tempRoot) {
    std::lock_guard lock(g_lastResortMutex);
    if (!g_lastResort.empty() && makePrivateFolder(g_lastResort))
        return g_lastResort;
    std::string pattern = (tempRoot / (std::string(kFolderName) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) && isPrivateFolder(pattern)) {
        g_lastResort = pattern;
        return g_lastResort;
    }
    return {};
}

// Deletes what dirFd holds; entries are opened relative to their parent and never through
// a symbolic link, so a link is removed as a link whatever it points to.
void deleteContentsAt(int dirFd) {
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: a folder swapped for a link after the fstatat is refused here.
            const int child =
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                deleteContentsAt(child);
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    ::closedir(dir); // also closes dirFd
}

} // namespace

fs::path WorkingFolder::working_folder_path() {
    const fs::path tempRoot = userTempFolder();
    const std::string uid = std::to_string(::geteuid());

    fs::path candidates[3] = {
        tempRoot / kFolderName, tempRoot / (std::string(kFolderName) + "-" + uid), {}};
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        candidates[2] = fs::path(runtime) / kFolderName;

    for (const fs::path &candidate : candidates) {
        if (!candidate.empty() && makePrivateFolder(candidate))
            return candidate / "";
    }
    if (fs::path fresh = lastResortFolder(tempRoot); !fresh.empty())
        return fresh / "";
    // Nothing private could be made: hand back the per-user name, which every write into it
    // will fail on rather than land somewhere another user controls.
    return candidates[1] / "";
}

void WorkingFolder::delete_folder_contents(const fs::path &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    deleteContentsAt(fd);
}

void WorkingFolder::keep_folder(const fs::path &folder) {
    std::lock_guard lock(g_keptMutex);
    g_kept = folder.filename().empty() ? folder.parent_path() : folder;
}

void WorkingFolder::remove_working_folder() {
    fs::path folder = working_folder_path();
    if (!isPrivateFolder(folder.parent_path()))
        return;
    delete_folder_contents(folder);
    {
        std::lock_guard lock(g_keptMutex);
        if (!g_kept.empty() && g_kept == folder.parent_path())
            return;
    }
    ::rmdir(folder.parent_path().c_str());
}

} // namespace tt::platform
