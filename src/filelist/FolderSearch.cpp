/*
 * Walks a folder tree depth first and collects the paths whose extension matches. search_folder()
 * tidies the starting path, then walk() calls itself for each subfolder, extending one shared path
 * buffer by an entry name and cutting it back afterwards. When the flag reads 0, every level
 * returns in turn, and the matches found so far stay in results.
 */
#include "filelist/FolderSearch.h"

#include "filelist/AsciiFold.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace tt::filelist {

namespace {

struct DirCloser {
    DIR *dir;
    ~DirCloser() {
        if (dir)
            closedir(dir);
    }
};

bool isDotOrDotDot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

bool FolderSearch::hasExtension(std::string_view name, std::string_view extension) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    return asciiEqualsIgnoreCase(name.substr(dot + 1), extension);
}

int FolderSearch::search_folder(const std::filesystem::path &folder, std::string_view extension,
                                std::vector<std::string> &results) {
    std::string path = folder.string();
    // "/a/b//" becomes "/a/b", while "/" alone is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return walk(path, extension, results);
}

// The path buffer is shared down the recursion and restored on the way back, so a deep
// tree costs no string copies beyond the matches themselves.
int FolderSearch::walk(std::string &folder, std::string_view extension,
                       std::vector<std::string> &results) {
    DirCloser guard{opendir(folder.c_str())};
    if (!guard.dir) {
        m_unreadable.push_back({folder, errno});
        return 0;
    }
    const std::size_t base = folder.size();
    // After the trimming only the root still ends in a slash; adding another would give "//etc"
    // instead of "/etc".
    const bool rootSlash = base > 0 && folder.back() == '/';
    int found = 0;
    for (;;) {
        if (m_keepRunning.load(std::memory_order_relaxed) == 0)
            break;
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so a stale value would look like a failure.
        errno = 0;
        const dirent *entry = readdir(guard.dir);
        if (!entry) {
            // The end of the folder, or a read error: either ends this folder's walk.
            if (errno != 0)
                m_unreadable.push_back({folder.substr(0, base), errno});
            break;
        }
        if (isDotOrDotDot(entry->d_name))
            continue;

        unsigned char type = entry->d_type;
        if (!rootSlash)
            folder += '/';
        folder += entry->d_name;
        // Some file systems don't report the type. lstat doesn't follow links, so a link to a
        // folder is still seen as a link and not descended.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (lstat(folder.c_str(), &st) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            found += walk(folder, extension, results);
        } else if (hasExtension(entry->d_name, extension)) {
            bool isFileLike = true;
            if (type == DT_LNK) {
                struct stat target;
                isFileLike = stat(folder.c_str(), &target) == 0 && !S_ISDIR(target.st_mode);
            }
            if (isFileLike) {
                results.push_back(folder);
                ++found;
            }
        }
        // Drops the name and any slash added before it, ready for the next entry.
        folder.resize(base);
    }
    return found;
}

} // namespace tt::filelist
