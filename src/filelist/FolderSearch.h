#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tt::filelist {

// The folder walk of the search job: every file under a folder, at any depth, whose
// extension equals the wanted one (ASCII letters compared without case).
//
// Entries come in the order the file system delivers them; a subfolder's files are listed
// where the subfolder was met. Hidden entries count like any other. Symbolic links are never
// descended, so a cycle of links cannot make the walk run without end; a link to a file is
// matched by its own name, a link to a folder (or a dangling one) is passed over. A folder
// that cannot be read ends only its own walk and is noted in unreadableFolders().
class FolderSearch {
public:
    // The walk polls keepRunning before every entry at every level and stops once it reads 0.
    explicit FolderSearch(const std::atomic<std::int32_t> &keepRunning)
        : m_keepRunning(keepRunning) {}

    // Appends the full path of every match to results and returns how many it appended.
    int search_folder(const std::filesystem::path &folder, std::string_view extension,
                      std::vector<std::string> &results);

    // A folder of the walk that could not be opened or read to its end.
    struct UnreadableFolder {
        std::string path;
        int error = 0; // the system's error number
    };
    // Every such folder met since the object was made, in the order met.
    const std::vector<UnreadableFolder> &unreadableFolders() const { return m_unreadable; }

    // The extension rule: the text after the last "." of the name equals extension, ignoring
    // the case of A to Z. A name without a "." never matches; ".pdf" alone does.
    static bool hasExtension(std::string_view name, std::string_view extension);

private:
    int walk(std::string &folder, std::string_view extension, std::vector<std::string> &results);

    const std::atomic<std::int32_t> &m_keepRunning;
    std::vector<UnreadableFolder> m_unreadable;
};

} // namespace tt::filelist
