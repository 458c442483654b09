// Writes the colour fixtures (one image in each colour space the extraction converts, alone on
// a page of its size) into a folder, for bench/colour-vs-peers.sh: make-colour-pdfs DIR [SCALE].
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/ColourPdfs.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make-colour-pdfs DIR [SCALE]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    if (scale < 1 || scale > 64) {
        std::fprintf(stderr, "make-colour-pdfs: SCALE is 1 to 64\n");
        return 2;
    }
    std::filesystem::create_directories(dir);
    for (const auto &image : tt::test::colourImages(scale)) {
        const auto path = dir / (image.name + ".pdf");
        std::ofstream(path, std::ios::binary) << tt::test::onePagePdf(image);
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
