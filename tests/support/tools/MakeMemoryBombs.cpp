// Writes the memory bombs of tests/support/hostile into a folder, for the figures of
// bench/memory-bombs.sh: make-memory-bombs DIR [SIZE], SIZE the decoded size of each (such as
// 4G; default 1G).
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/hostile/MemoryBombs.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make-memory-bombs DIR [SIZE]\n");
        return 2;
    }
    std::uint64_t bytes = std::uint64_t{1} << 30;
    if (argc == 3) {
        const std::string text = argv[2];
        std::size_t used = 0;
        bytes = std::stoull(text, &used);
        const std::string suffix = text.substr(used);
        const int shift = suffix == "K" ? 10 : suffix == "M" ? 20 : suffix == "G" ? 30 : 0;
        bytes <<= shift;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto &bomb : tt::test::hostile::memoryBombs()) {
        const std::filesystem::path file = dir / (std::string(bomb.name) + ".pdf");
        tt::test::hostile::writeMemoryBomb(bomb.bomb, bytes, file);
        std::printf("%s\n", file.c_str());
    }
    return 0;
}
