// Writes the sample PDF shipped in resources/samples: three pages of drawn content, text
// and pictures in the colour spaces the program meets most, made by our own fixture builder.
//
//     make-sample-pdf resources/samples/sample.pdf
#include <cmath>
#include <cstdio>
#include <string>

#include "support/PdfBuilder.h"

using tt::test::PdfBuilder;

namespace {

// A soft landscape: sky gradient, a sun and hills, w x h RGB pixels.
std::string landscape(int w, int h) {
    std::string pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The sun is centred at 70% of the width and 30% of the height, counted from the top
            // row: (168, 48) for 240 x 160.
            const double sun = std::hypot(x - w * 0.7, y - h * 0.3);
            // Rows count downwards, so a pixel is on the hill when y is greater than this. For h =
            // 160 the edge waves around row 104 by at most 12.8 rows.
            const double hill = h * 0.65 + std::sin(x * 0.05) * h * 0.08;
            // Integer steps keep each channel within a byte: for h = 160, r runs from 90 to 189, g
            // from 150 to 209 and b from 235 down to 196.
            int r = 90 + y * 100 / h, g = 150 + y * 60 / h, b = 235 - y * 40 / h;
            if (sun < h * 0.12) {
                r = 255, g = 215, b = 80;
            } else if (y > hill) {
                r = 40 + (x * 13 % 30), g = 120 + (y % 20), b = 50;
            }
            pixels += static_cast<char>(r);
            pixels += static_cast<char>(g);
            pixels += static_cast<char>(b);
        }
    }
    return pixels;
}

// Builds one alpha byte per pixel, opaque in the middle and fading with the square of the distance
// to nothing at the rim. For size 48, pixel (24, 24) gets 255, and (36, 24), with d = 0.5, gets
// 191.
std::string ring(int size) {
    std::string alpha;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - size / 2.0, y - size / 2.0) / (size / 2.0);
            // The corners lie outside the circle (d is about 1.41 at the first pixel), where the
            // formula would go negative and wrap round in the byte, hence the explicit 0.
            alpha += static_cast<char>(d > 1 ? 0 : static_cast<int>(255 * (1 - d * d)));
        }
    return alpha;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-pdf OUTPUT.pdf\n");
        return 2;
    }
    PdfBuilder pdf;
    const int photo = pdf.addJpegImage(240, 160, 3, landscape(240, 160));
    const int gray = pdf.addGrayImage(64, 64, PdfBuilder::gradient(64, 64, 1));
    const int cmyk = pdf.addCmykImage(48, 48, PdfBuilder::gradient(48, 48, 4));
    // Eight RGB entries of three bytes, from (0, 255, 60) to (252, 45, 200). The factors keep
    // every value within a byte.
    std::string palette, indices;
    for (int i = 0; i < 8; ++i)
        palette += {static_cast<char>(i * 36), static_cast<char>(255 - i * 30),
                    static_cast<char>(i * 20 + 60)};
    // Cells of 5 x 5 pixels form diagonal stripes. The cell sum reaches 14, so the modulo keeps
    // each index inside the eight palette entries: 14 becomes 6.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            indices += static_cast<char>((x / 5 + y / 5) % 8);
    const int indexed = pdf.addIndexedImage(40, 40, palette, indices);
    // One bit per pixel, so a row of 32 takes 4 bytes. Each byte is half set and half clear, and
    // the halves swap every four rows: rows 0 to 3 start with 0xF0, rows 4 to 7 with 0x0F.
    std::string stencilBits;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 4; ++x)
            stencilBits += static_cast<char>(((x + y / 4) % 2) ? 0x0F : 0xF0);
    const int stencil = pdf.addStencilMask(32, 32, stencilBits);
    const int glow =
        pdf.addRgbImageWithSoftMask(48, 48, PdfBuilder::solid(48, 48, "\xFF\x80\x20"), ring(48));

    // PDF coordinates grow upwards from the bottom left, so the band from 742 to 842 is the page's
    // top. Each "rg" sets the fill colour for the text after it: white on the band, then near
    // black. The names drawn must match the keys in xobjects.
    pdf.addPage(PdfBuilder::fillRect(0.12, 0.12, 0.14, 0, 742, 595, 100) + "1 1 1 rg\n" +
                    PdfBuilder::showText(40, 790, 24, "Sample document") + "0.1 0.1 0.1 rg\n" +
                    PdfBuilder::showText(40, 700, 12, "A photograph, stored as JPEG:") +
                    PdfBuilder::drawImage("Photo", 40, 440, 360, 240) +
                    PdfBuilder::fillRect(0.0, 0.55, 0.55, 40, 380, 515, 6),
                {.width = 595, .height = 842, .xobjects = {{"Photo", photo}}, .font = true});
    pdf.addPage(PdfBuilder::showText(40, 790, 12, "Gray, CMYK and indexed pictures:") +
                    PdfBuilder::drawImage("Gray", 40, 600, 160, 160) +
                    PdfBuilder::drawImage("Cmyk", 220, 600, 160, 160) +
                    PdfBuilder::drawImage("Indexed", 400, 600, 160, 160),
                {.width = 595,
                 .height = 842,
                 .xobjects = {{"Gray", gray}, {"Cmyk", cmyk}, {"Indexed", indexed}},
                 .font = true});
    // A stencil has no colours of its own and is painted in the current fill colour, so the red is
    // set just before it. The inline image's samples contain zero bytes, so their length of 12 is
    // given explicitly; without it the string would end after the first byte.
    pdf.addPage(PdfBuilder::showText(40, 550, 12, "A stencil mask, a soft mask, an inline image:") +
                    "0.8 0.1 0.2 rg\n" + PdfBuilder::drawImage("Stencil", 40, 340, 160, 160) +
                    PdfBuilder::drawImage("Glow", 220, 340, 160, 160) +
                    PdfBuilder::inlineImage(4, 1, "/RGB",
                                            std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF"
                                                        "\xFF\xFF\x00",
                                                        12),
                                            400, 340, 160, 40),
                {.width = 842,
                 .height = 595,
                 .xobjects = {{"Stencil", stencil}, {"Glow", glow}},
                 .font = true});
    pdf.write(argv[1]);
    return 0;
}
