// Writes one PDF of each family of pages that run for hours into DIR, for side-by-side runs.
#include <cstdio>
#include <filesystem>

#include "support/hostile/SlowPages.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-slow-pdfs DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const tt::test::SlowPages::Family family : tt::test::SlowPages::all()) {
        const std::filesystem::path file = dir / (tt::test::SlowPages::name(family) + ".pdf");
        tt::test::SlowPages::write(family, file);
        std::printf("%s\n", file.c_str());
    }
    return 0;
}
