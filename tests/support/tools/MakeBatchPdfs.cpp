// Writes a batch of PDFs with pictures for the batch benchmark: each file has two pages and
// three images (a JPEG photograph, a Flate RGB picture and a gray one), varied per file so
// that no two files are alike.
//
//     make-batch-pdfs FOLDER COUNT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/BatchPdf.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-batch-pdfs FOLDER COUNT\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int count = std::atoi(argv[2]);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "batch-%03d.pdf", i);
        tt::test::writeBatchPdf(i, folder / name);
    }
    return 0;
}
