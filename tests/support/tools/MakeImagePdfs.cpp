// Writes a few PDFs rich in images, the undamaged sources of the damaged corpus that
// scripts/make-damaged-corpus.py derives from them: many Flate and JPEG images over several
// pages, images whose colour space, soft mask and decode parameters are indirect objects,
// and an encrypted file.
//
//     make-image-pdfs FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/PdfBuilder.h"

using tt::test::PdfBuilder;

namespace {

// count images, four to a page, alternately Flate RGB, JPEG and Flate gray.
void manyImages(PdfBuilder &pdf, int count, int seed, bool withPages = true) {
    std::map<std::string, int> xobjects;
    std::string content;
    for (int i = 0; i < count; ++i) {
        const int w = 40 + (i * 13 + seed) % 90;
        const int h = 30 + (i * 7 + seed) % 70;
        int num = 0;
        switch (i % 3) {
        case 0:
            num = pdf.addRgbImage(w, h, PdfBuilder::pattern(w, h, 3, seed + i));
            break;
        case 1:
            num = pdf.addJpegImage(w, h, 3, PdfBuilder::pattern(w, h, 3, seed + i));
            break;
        default:
            num = pdf.addGrayImage(w, h, PdfBuilder::pattern(w, h, 1, seed + i));
            break;
        }
        const std::string name = "Im" + std::to_string(i);
        xobjects[name] = num;
        content += PdfBuilder::drawImage(name, 20 + (i % 4) * 140, 600 - (i % 4) * 140, w, h);
        if (withPages && (i % 4 == 3 || i + 1 == count)) {
            pdf.addPage(content, {.width = 595, .height = 842, .xobjects = xobjects});
            xobjects.clear();
            content.clear();
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-image-pdfs FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    {
        PdfBuilder pdf;
        manyImages(pdf, 24, 1);
        pdf.write(folder / "many-images.pdf");
    }
    {
        PdfBuilder pdf;
        manyImages(pdf, 60, 2);
        pdf.write(folder / "sixty-images.pdf");
    }
    {
        // Indirect values in the image dictionaries: a shared ICC-free indexed colour space,
        // a soft mask, decode parameters and lengths held in objects of their own.
        PdfBuilder pdf;
        const int palette = pdf.addStream("", std::string("\xFF\x00\x00\x00\x80\x00\x00\x00\xFF"
                                                          "\xFF\xFF\x00",
                                                          12));
        const int space =
            pdf.addObject("[/Indexed /DeviceRGB 3 " + std::to_string(palette) + " 0 R]");
        const int parms = pdf.addObject("<< /Predictor 1 /Columns 64 >>");
        std::map<std::string, int> xobjects;
        std::string content;
        for (int i = 0; i < 12; ++i) {
            std::string indices;
            for (int p = 0; p < 64 * 48; ++p)
                indices += static_cast<char>((p / 64 / 12 + p % 64 / 16 + i) % 4);
            PdfBuilder::ImageParams params;
            params.width = 64;
            params.height = 48;
            params.colorSpace = std::to_string(space) + " 0 R";
            params.samples = indices;
            params.extraEntries = "/DecodeParms " + std::to_string(parms) + " 0 R";
            if (i % 2 == 1)
                params.softMask = pdf.addGrayImage(64, 48, PdfBuilder::pattern(64, 48, 1, i));
            const int num = pdf.addImage(params);
            const std::string name = "X" + std::to_string(i);
            xobjects[name] = num;
            content +=
                PdfBuilder::drawImage(name, 20 + (i % 4) * 140, 700 - (i / 4) * 150, 128, 96);
        }
        pdf.addPage(content, {.width = 595, .height = 842, .xobjects = xobjects});
        pdf.write(folder / "indirect-values.pdf");
    }
    {
        PdfBuilder pdf;
        manyImages(pdf, 16, 3);
        pdf.encrypt("");
        pdf.write(folder / "encrypted-images.pdf");
    }
    {
        PdfBuilder pdf;
        manyImages(pdf, 8, 4);
        const int big = pdf.addRgbImage(600, 400, PdfBuilder::pattern(600, 400, 3, 9));
        pdf.addPage(PdfBuilder::drawImage("Big", 0, 200, 595, 400),
                    {.width = 595, .height = 842, .xobjects = {{"Big", big}}});
        pdf.write(folder / "large-image.pdf");
    }
    return 0;
}
