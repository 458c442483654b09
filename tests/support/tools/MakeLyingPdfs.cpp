// Writes every lying file of the tests into a folder, for the benchmark and the fuzzers' seeds.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/hostile/LyingCounts.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-lying-pdfs DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const tt::test::hostile::LyingFile &file : tt::test::hostile::lyingFiles()) {
        std::ofstream out(dir / (file.name + ".pdf"), std::ios::binary | std::ios::trunc);
        out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        std::printf("%s.pdf\t%s\n", file.name.c_str(), file.lie.c_str());
    }
    return 0;
}
