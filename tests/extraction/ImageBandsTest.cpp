// Images decoded in bands of rows against the same images decoded whole, at the same commit:
// every kind the engine meets must give the same pixels either way.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include "extraction/PDFMgmtcls.h"
#include "imaging/Compositing.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::test::PdfBuilder;
using tt::test::PdfImageParams;

namespace {

// A decoded picture copied out of the engine's call.
struct Decoded {
    bool made = false;
    bool banded = false;
    bool partial = false;
    // The source said every pixel is opaque, and the writer leaves the alpha out.
    bool opaque = false;
    int w = 0, h = 0, n = 0;
    std::string colorspace;
    std::vector<std::uint8_t> rows;
};

// A source that claims to be opaque must hand over alpha 255 in every pixel that has alpha.
::testing::AssertionResult claimHolds(const Decoded &d) {
    if (!d.opaque || d.n < 2)
        return ::testing::AssertionSuccess();
    for (std::size_t i = static_cast<std::size_t>(d.n) - 1; i < d.rows.size(); i += d.n)
        if (d.rows[i] != 255)
            return ::testing::AssertionFailure() << "alpha " << int{d.rows[i]} << " at byte " << i;
    return ::testing::AssertionSuccess();
}

void appendRows(const tt::imaging::PixmapView &view, std::vector<std::uint8_t> &rows) {
    const std::size_t rowBytes = static_cast<std::size_t>(view.w) * view.n;
    for (std::int64_t y = 0; y < view.h; ++y)
        rows.insert(rows.end(), view.samples + y * view.stride,
                    view.samples + y * view.stride + rowBytes);
}

Decoded whole(CPDFMgmtcls &engine, int num, bool alpha) {
    Decoded d;
    const tt::extraction::PictureOutcome outcome = engine.image_picture(
        num,
        [&](const ExtractedPicture &p) {
            d.w = p.pixmap.w, d.h = p.pixmap.h, d.n = p.pixmap.n,
            d.colorspace = p.pixmap.colorspace;
            appendRows(p.pixmap, d.rows);
            return true;
        },
        alpha);
    d.made = outcome.ok;
    d.partial = outcome.partial;
    return d;
}

Decoded inBands(CPDFMgmtcls &engine, int num, bool alpha) {
    Decoded d;
    const tt::extraction::PictureOutcome outcome = engine.image_picture_in_bands(
        num,
        [&](const ExtractedPicture &p) {
            d.w = p.pixmap.w, d.h = p.pixmap.h, d.n = p.pixmap.n,
            d.colorspace = p.pixmap.colorspace;
            d.banded = p.bands != nullptr;
            d.opaque = p.bands && p.bands->opaque();
            if (!p.bands) {
                appendRows(p.pixmap, d.rows);
                return true;
            }
            tt::imaging::PixmapView band;
            while (p.bands->nextBand(band) && band.h > 0) {
                EXPECT_EQ(band.w, p.pixmap.w);
                EXPECT_EQ(band.n, p.pixmap.n);
                EXPECT_EQ(band.colorspace, p.pixmap.colorspace);
                appendRows(band, d.rows);
            }
            return true;
        },
        alpha);
    d.made = outcome.ok;
    d.partial = outcome.partial;
    return d;
}

std::string noise(int w, int h, int components, std::uint32_t seed) {
    std::string out(static_cast<std::size_t>(w) * h * components, '\0');
    for (char &c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// 1-bit rows: a diagonal band and a frame, rows padded to whole bytes.
std::string bits(int w, int h) {
    const int stride = (w + 7) / 8;
    std::string out(static_cast<std::size_t>(stride) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || (x > y && x < y + 5))
                out[static_cast<std::size_t>(y * stride + x / 8)] |=
                    static_cast<char>(0x80 >> (x % 8));
    return out;
}

std::string faxG4(int w, int h) {
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    const std::string packed = bits(w, h);
    fz_buffer *buffer =
        fz_compress_ccitt_fax_g4(ctx, reinterpret_cast<const unsigned char *>(packed.data()), w, h);
    unsigned char *data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    std::string out(reinterpret_cast<const char *>(data), size);
    fz_drop_buffer(ctx, buffer);
    fz_drop_context(ctx);
    return out;
}

int withDamagedMask(PdfBuilder &p) {
    const int mask = p.addStream("/Type /XObject /Subtype /Image /Width 12 /Hei\xD4ht 8 "
                                 "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                 noise(12, 8, 1, 16));
    return p.addImage({.width = 12, .height = 8, .samples = noise(12, 8, 3, 17), .softMask = mask});
}

struct Case {
    const char *name;
    // Adds the image and returns its object number.
    std::function<int(PdfBuilder &)> add;
    bool alpha = false;
    // Whether its rows come in bands; the others go whole under the same call.
    bool banded = true;
    bool partial = false;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"Gray", [](PdfBuilder &p) { return p.addGrayImage(37, 23, noise(37, 23, 1, 1)); }},
        {"Rgb", [](PdfBuilder &p) { return p.addRgbImage(37, 23, noise(37, 23, 3, 2)); }},
        {"Cmyk", [](PdfBuilder &p) { return p.addCmykImage(31, 17, noise(31, 17, 4, 3)); }},
        {"Indexed",
         [](PdfBuilder &p) {
             std::string indices = noise(29, 13, 1, 4);
             for (char &c : indices)
                 c = static_cast<char>(static_cast<unsigned char>(c) % 3);
             return p.addIndexedImage(
                 29, 13, std::string("\xFF\x00\x00\x10\x80\x20\x00\x00\xFF", 9), indices);
         }},
        {"OneBitGray",
         [](PdfBuilder &p) {
             return p.addImage({.width = 45,
                                .height = 20,
                                .colorSpace = "/DeviceGray",
                                .bitsPerComponent = 1,
                                .samples = bits(45, 20)});
         }},
        {"FourBitIndexed",
         [](PdfBuilder &p) {
             const int lookup = p.addStream("", noise(16, 1, 3, 5));
             return p.addImage(
                 {.width = 9,
                  .height = 7,
                  .colorSpace = "[/Indexed /DeviceRGB 15 " + std::to_string(lookup) + " 0 R]",
                  .bitsPerComponent = 4,
                  .samples = noise(5, 7, 1, 6)});
         }},
        {"SixteenBitRgb",
         [](PdfBuilder &p) {
             return p.addImage({.width = 19,
                                .height = 11,
                                .bitsPerComponent = 16,
                                .samples = noise(19 * 2, 11, 3, 7)});
         }},
        {"DecodeArray",
         [](PdfBuilder &p) {
             return p.addImage({.width = 21,
                                .height = 9,
                                .samples = noise(21, 9, 3, 8),
                                .decode = "[1 0 0.2 0.8 1 0]"});
         }},
        {"InvertedOneBit",
         [](PdfBuilder &p) {
             return p.addImage({.width = 30,
                                .height = 12,
                                .colorSpace = "/DeviceGray",
                                .bitsPerComponent = 1,
                                .samples = bits(30, 12),
                                .decode = "[1 0]"});
         }},
        {"Stencil", [](PdfBuilder &p) { return p.addStencilMask(40, 10, bits(40, 10)); }},
        {"SoftMaskedWithoutAlpha",
         [](PdfBuilder &p) {
             return p.addRgbImageWithSoftMask(12, 8, noise(12, 8, 3, 9), noise(12, 8, 1, 10));
         }},
        {"SoftMaskedWithAlpha",
         [](PdfBuilder &p) {
             return p.addRgbImageWithSoftMask(12, 8, noise(12, 8, 3, 9), noise(12, 8, 1, 10));
         },
         true, false},
        {"JpegRgb",
         [](PdfBuilder &p) { return p.addJpegImage(48, 32, 3, PdfBuilder::gradient(48, 32, 3)); }},
        {"JpegCmyk",
         [](PdfBuilder &p) { return p.addJpegImage(16, 16, 4, PdfBuilder::gradient(16, 16, 4)); }},
        {"Fax",
         [](PdfBuilder &p) {
             return p.addStream("/Type /XObject /Subtype /Image /Width 100 /Height 60 "
                                "/ColorSpace /DeviceGray /BitsPerComponent 1 "
                                "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 100 "
                                "/Rows 60 /BlackIs1 true >>",
                                faxG4(100, 60));
         }},
        // Rows of 700 RGBA pixels: a band holds a few hundred, so this one takes several.
        {"LargerThanABand",
         [](PdfBuilder &p) { return p.addRgbImage(700, 1500, noise(700, 1500, 3, 11)); }},
        {"ColourKeyMask",
         [](PdfBuilder &p) {
             return p.addImage({.width = 10,
                                .height = 10,
                                .samples = noise(10, 10, 3, 12),
                                .extraEntries = "/Mask [0 128 0 128 0 128]"});
         },
         false, false},
        // The stream ends in the middle of its rows: the rows that survived, white below.
        {"CutShort",
         [](PdfBuilder &p) {
             const std::string data = PdfBuilder::deflate(noise(600, 900, 3, 13));
             return p.addStream("/Type /XObject /Subtype /Image /Width 600 /Height 900 "
                                "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                data.substr(0, data.size() / 2));
         },
         false, true, true},
        // A whole stream whose data breaks off after ten and a half of its thirty rows: the
        // library's filter drops the block it failed in, which here holds every row.
        {"BreaksOffMidway",
         [](PdfBuilder &p) {
             const std::string samples = noise(40, 30, 1, 14);
             return p.addStream("/Type /XObject /Subtype /Image /Width 40 /Height 30 "
                                "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                PdfBuilder::deflateBreakingOff(samples.substr(0, 420)));
         },
         false, true, true},
        // The soft mask's dictionary lost its /Height: the image comes without it, also where
        // the mask was to become its alpha.
        {"SoftMaskDamaged", [](PdfBuilder &p) { return withDamagedMask(p); }, false, true},
        {"SoftMaskDamagedWithAlpha", [](PdfBuilder &p) { return withDamagedMask(p); }, true, true},
        // The same behind a PNG predictor: every row has its tag byte.
        {"BreaksOffMidwayWithPredictor",
         [](PdfBuilder &p) {
             const std::string samples = noise(41, 30, 1, 15);
             std::string tagged;
             for (int y = 0; y < 30; ++y)
                 tagged += std::string(1, static_cast<char>(y % 3)) + samples.substr(y * 41, 40);
             return p.addStream("/Type /XObject /Subtype /Image /Width 40 /Height 30 "
                                "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                                "/DecodeParms << /Predictor 15 /Colors 1 /Columns 40 >>",
                                PdfBuilder::deflateBreakingOff(tagged.substr(0, 41 * 12)));
         },
         false, true, true},
    };
    return all;
}

class ImageBandsTest : public ::testing::TestWithParam<Case> {
protected:
    tt::test::TempDir dir;
};

TEST_P(ImageBandsTest, GivesThePixelsOfTheWholeImage) {
    const Case &c = GetParam();
    PdfBuilder pdf;
    const int num = c.add(pdf);
    pdf.addPage(PdfBuilder::fillRect(0, 0, 0, 0, 0, 1, 1));
    pdf.write(dir / "in.pdf");

    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(dir / "in.pdf"));
    engine.set_whole_image_limit(0);
    const Decoded expected = whole(engine, num, c.alpha);
    const Decoded actual = inBands(engine, num, c.alpha);
    ASSERT_TRUE(expected.made);
    ASSERT_TRUE(actual.made);
    EXPECT_EQ(actual.banded, c.banded);
    EXPECT_TRUE(claimHolds(actual));
    EXPECT_EQ(actual.w, expected.w);
    EXPECT_EQ(actual.h, expected.h);
    EXPECT_EQ(actual.n, expected.n);
    EXPECT_EQ(actual.colorspace, expected.colorspace);
    EXPECT_EQ(actual.partial, expected.partial);
    EXPECT_EQ(actual.partial, c.partial);
    ASSERT_EQ(actual.rows.size(), expected.rows.size());
    EXPECT_TRUE(actual.rows == expected.rows);

    // Below the whole-image limit the same image comes whole, with the same pixels. A fresh
    // engine: the library keeps what it decoded, without the warnings that made it partial.
    CPDFMgmtcls byDefault;
    ASSERT_TRUE(byDefault.open_document(dir / "in.pdf"));
    const Decoded small = inBands(byDefault, num, c.alpha);
    EXPECT_FALSE(small.banded);
    EXPECT_EQ(small.partial, c.partial);
    EXPECT_TRUE(small.rows == expected.rows);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageBandsTest, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A one-bit gray image says its bands hold black and white alone, so that they may be written a
// bit a pixel; a decode array that makes other levels of the two bits, and any other kind of
// image, does not.
TEST(ImageBandsEdgeTest, OneBitGrayImagesAreTwoLevels) {
    struct TwoLevelCase {
        const char *decode;
        const char *colorSpace;
        int bits;
        bool twoLevels;
    };
    for (const TwoLevelCase c :
         {TwoLevelCase{"", "/DeviceGray", 1, true}, TwoLevelCase{"[1 0]", "/DeviceGray", 1, true},
          TwoLevelCase{"[0 0.5]", "/DeviceGray", 1, false},
          TwoLevelCase{"", "/DeviceGray", 8, false},
          TwoLevelCase{"", "[/Indexed /DeviceRGB 1 <000000FFFFFF>]", 1, false}}) {
        SCOPED_TRACE(std::string(c.colorSpace) + " " + c.decode);
        tt::test::TempDir dir;
        PdfBuilder pdf;
        const int num =
            pdf.addImage({.width = 45,
                          .height = 20,
                          .colorSpace = c.colorSpace,
                          .bitsPerComponent = c.bits,
                          .samples = c.bits == 1 ? bits(45, 20) : PdfBuilder::gradient(45, 20, 1),
                          .decode = c.decode});
        pdf.addPage(PdfBuilder::fillRect(0, 0, 0, 0, 0, 1, 1));
        pdf.write(dir / "in.pdf");
        CPDFMgmtcls engine;
        ASSERT_TRUE(engine.open_document(dir / "in.pdf"));
        engine.set_whole_image_limit(0);
        bool said = false, onlyTwo = true;
        ASSERT_TRUE(engine.image_picture_in_bands(num, [&](const ExtractedPicture &p) {
            if (!p.bands)
                return false;
            said = p.bands->twoLevels();
            tt::imaging::PixmapView band;
            while (p.bands->nextBand(band) && band.h > 0)
                for (int y = 0; y < band.h; ++y)
                    for (int x = 0; x < band.w * band.n; ++x) {
                        const std::uint8_t v = band.samples[y * band.stride + x];
                        onlyTwo = onlyTwo && (v == 0 || v == 255);
                    }
            return true;
        }));
        EXPECT_EQ(said, c.twoLevels);
        EXPECT_TRUE(!said || onlyTwo);
    }
}

// A stream of which not a row survives is no picture, in bands as whole: one cut after its
// header, one whose data breaks off at its first block.
TEST(ImageBandsEdgeTest, NoRowAtAllIsNoPicture) {
    for (const std::string &data :
         {std::string("\x78\x9c", 2), PdfBuilder::deflateBreakingOff("")}) {
        tt::test::TempDir dir;
        PdfBuilder pdf;
        const int num =
            pdf.addStream("/Type /XObject /Subtype /Image /Width 50 /Height 50 "
                          "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                          data);
        pdf.addPage(PdfBuilder::fillRect(0, 0, 0, 0, 0, 1, 1));
        pdf.write(dir / "in.pdf");
        CPDFMgmtcls engine;
        ASSERT_TRUE(engine.open_document(dir / "in.pdf"));
        engine.set_whole_image_limit(0);
        bool called = false;
        const tt::extraction::PictureOutcome outcome =
            engine.image_picture_in_bands(num, [&](const ExtractedPicture &) {
                called = true;
                return true;
            });
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(called);
        EXPECT_TRUE(outcome.failed);
        EXPECT_FALSE(outcome.tooLarge);
        EXPECT_FALSE(whole(engine, num, false).made);
    }
}

// A page rendered a band of rows at a time and laid over white, against the same page rendered
// whole and laid over white afterwards. Fills and text come out the same to the byte; an image
// drawn scaled is decoded by the library for the part each band shows, whose resampling may
// pick a neighbouring source pixel on a few rows.
Decoded renderedWhole(CPDFMgmtcls &engine, double dpi) {
    Decoded d;
    d.made = engine
                 .page_picture(
                     1,
                     [&](const ExtractedPicture &p) {
                         std::vector<std::uint8_t> storage;
                         const tt::imaging::PixmapView flat =
                             tt::imaging::opaqueOverWhite(p.pixmap, storage);
                         d.w = flat.w, d.h = flat.h, d.n = flat.n;
                         appendRows(flat, d.rows);
                         return true;
                     },
                     dpi)
                 .ok;
    return d;
}

Decoded renderedInBands(CPDFMgmtcls &engine, double dpi, int &bands) {
    Decoded d;
    d.made = engine
                 .page_picture_in_bands(
                     1,
                     [&](const ExtractedPicture &p) {
                         d.w = p.pixmap.w, d.h = p.pixmap.h, d.n = p.pixmap.n;
                         d.banded = p.bands != nullptr;
                         d.opaque = p.bands && p.bands->opaque();
                         tt::imaging::PixmapView band;
                         while (p.bands && p.bands->nextBand(band) && band.h > 0) {
                             ++bands;
                             appendRows(band, d.rows);
                         }
                         return true;
                     },
                     dpi)
                 .ok;
    return d;
}

TEST(PageBandsTest, GivesThePixelsOfTheWholeRender) {
    for (const bool withImage : {false, true}) {
        SCOPED_TRACE(withImage ? "with a scaled image" : "fills and text");
        tt::test::TempDir dir;
        PdfBuilder pdf;
        const int im = pdf.addRgbImage(37, 23, noise(37, 23, 3, 21));
        // 600 x 800 points at 150 pixels per inch: 1250 x 1667 pixels, more than one band.
        pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 10, 10, 300, 500) +
                        PdfBuilder::fillRect(0, 0.5, 1, 100, 390, 420, 20) +
                        (withImage ? PdfBuilder::drawImage("Im", 50, 200, 500, 400) : "") +
                        PdfBuilder::showText(60, 700, 40, "Bands of rows"),
                    {.width = 600, .height = 800, .xobjects = {{"Im", im}}, .font = true});
        pdf.write(dir / "page.pdf");

        CPDFMgmtcls engine;
        ASSERT_TRUE(engine.open_document(dir / "page.pdf"));
        int bands = 0;
        const Decoded expected = renderedWhole(engine, 150);
        const Decoded actual = renderedInBands(engine, 150, bands);
        ASSERT_TRUE(expected.made && actual.made && actual.banded);
        EXPECT_GT(bands, 1);
        EXPECT_TRUE(actual.opaque);
        EXPECT_TRUE(claimHolds(actual));
        EXPECT_EQ(actual.w, expected.w);
        EXPECT_EQ(actual.h, expected.h);
        EXPECT_EQ(actual.n, expected.n);
        ASSERT_EQ(actual.rows.size(), expected.rows.size());
        std::set<std::size_t> rowsDiffering;
        for (std::size_t i = 0; i < actual.rows.size(); ++i)
            if (actual.rows[i] != expected.rows[i])
                rowsDiffering.insert(i / (static_cast<std::size_t>(actual.w) * 4));
        if (withImage)
            EXPECT_LT(rowsDiffering.size(), static_cast<std::size_t>(actual.h) / 50);
        else
            EXPECT_TRUE(rowsDiffering.empty()) << rowsDiffering.size() << " rows differ";
    }
}

} // namespace
