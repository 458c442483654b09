// Writes the two PDFs of bench/memory-vs-peers.sh, the same bytes on every run:
//
//   fax-pages.pdf    eight A4 pages, each one 1-bit Group 4 fax image of 2480 x 3508 pixels
//                    (300 pixels per inch) with lines of text-like black runs
//   huge-flate.pdf   one page drawing one 20000 x 17895 RGB Flate image of zeros (1 GB of
//                    pixels in a stream of about 1 MB)
//
//     make-memory-pdfs FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

extern "C" {
#include <mupdf/fitz.h>
}

#include "support/PdfBuilder.h"

using tt::test::PdfBuilder;

namespace {

constexpr int kFaxW = 2480;
constexpr int kFaxH = 3508;

// Lines of "words": black runs of random length with gaps, 40 pixels to a line, from a fixed
// seed so that every run writes the same file.
std::string faxPage(std::uint32_t &seed) {
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int stride = (kFaxW + 7) / 8;
    std::string bits(static_cast<std::size_t>(stride) * kFaxH, '\0');
    for (int top = 200; top + 30 < kFaxH - 200; top += 40) {
        int x = 200;
        while (x < kFaxW - 300) {
            const int word = 20 + static_cast<int>(next() % 160);
            const int height = 18 + static_cast<int>(next() % 8);
            for (int y = top; y < top + height; ++y)
                for (int i = x; i < x + word; ++i)
                    if ((next() & 7) != 0)
                        bits[static_cast<std::size_t>(y) * stride + i / 8] |=
                            static_cast<char>(0x80 >> (i % 8));
            x += word + 15 + static_cast<int>(next() % 30);
        }
    }
    return bits;
}

std::string g4(fz_context *ctx, const std::string &bits) {
    fz_buffer *buffer = fz_compress_ccitt_fax_g4(
        ctx, reinterpret_cast<const unsigned char *>(bits.data()), kFaxW, kFaxH);
    unsigned char *data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    std::string out(reinterpret_cast<const char *>(data), size);
    fz_drop_buffer(ctx, buffer);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-memory-pdfs FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    PdfBuilder fax;
    std::uint32_t seed = 20261216;
    for (int page = 0; page < 8; ++page) {
        const std::string data = g4(ctx, faxPage(seed));
        const int im = fax.addStream(
            "/Type /XObject /Subtype /Image /Width " + std::to_string(kFaxW) + " /Height " +
                std::to_string(kFaxH) +
                " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                " /DecodeParms << /K -1 /Columns " +
                std::to_string(kFaxW) + " /Rows " + std::to_string(kFaxH) + " /BlackIs1 true >>",
            data);
        fax.addPage(PdfBuilder::drawImage("Fax", 0, 0, 595, 842),
                    {.width = 595, .height = 842, .xobjects = {{"Fax", im}}});
    }
    fax.write(folder / "fax-pages.pdf");
    fz_drop_context(ctx);

    PdfBuilder huge;
    const int w = 20000, h = 17895;
    const int im = huge.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) +
                                      " /Height " + std::to_string(h) +
                                      " /ColorSpace /DeviceRGB /BitsPerComponent 8"
                                      " /Filter /FlateDecode",
                                  PdfBuilder::deflateZeros(std::uint64_t{3} * w * h));
    huge.addPage(PdfBuilder::drawImage("Big", 0, 0, 595, 532),
                 {.width = 595, .height = 842, .xobjects = {{"Big", im}}});
    huge.write(folder / "huge-flate.pdf");
    return 0;
}
