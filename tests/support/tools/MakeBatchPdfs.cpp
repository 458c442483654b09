// Writes a batch of PDFs with pictures for the batch benchmark: each file has two pages and
// three images (a JPEG photograph, a Flate RGB picture and a gray one), varied per file so
// that no two files are alike.
//
//     make-batch-pdfs FOLDER COUNT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/PdfBuilder.h"

using tt::test::PdfBuilder;

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-batch-pdfs FOLDER COUNT\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int count = std::atoi(argv[2]);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        PdfBuilder pdf;
        const int photo = pdf.addJpegImage(320, 240, 3, PdfBuilder::pattern(320, 240, 3, i));
        const int rgb = pdf.addRgbImage(400, 300, PdfBuilder::pattern(400, 300, 3, i + 1));
        const int gray = pdf.addGrayImage(200, 200, PdfBuilder::pattern(200, 200, 1, i + 2));
        pdf.addPage(PdfBuilder::drawImage("Photo", 40, 440, 320, 240) +
                        PdfBuilder::drawImage("Rgb", 40, 60, 400, 300),
                    {.width = 595, .height = 842, .xobjects = {{"Photo", photo}, {"Rgb", rgb}}});
        pdf.addPage(PdfBuilder::drawImage("Gray", 40, 400, 200, 200),
                    {.width = 595, .height = 842, .xobjects = {{"Gray", gray}}});
        char name[32];
        std::snprintf(name, sizeof name, "batch-%03d.pdf", i);
        pdf.write(folder / name);
    }
    return 0;
}
