// Times the search job's headless work on a folder: the walk, then the admission of every
// path found through the folded-path index. Prints "<paths> <seconds>".
#include "filelist/FolderSearch.h"
#include "filelist/PathIndex.h"

#include <chrono>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::int32_t> running{1};
    std::vector<std::string> results;
    tt::filelist::FolderSearch(running).search_folder(argv[1], "pdf", results);
    tt::filelist::PathIndex index;
    std::size_t admitted = 0;
    for (const auto &path : results) {
        if (index.is_new_path(path)) {
            index.insert(path);
            ++admitted;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu %.4f\n", admitted, seconds);
    return 0;
}
