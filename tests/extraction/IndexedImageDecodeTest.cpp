// Images stored as palette indices: decoded to their indices, their colours fitted through the
// palette. Each case is checked against the same picture stored with its colours written out
// pixel by pixel, which the library converts a pixel at a time.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/PDFMgmtcls.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::test::PdfBuilder;

namespace {

struct Case {
    const char *name;
    const char *base; // the palette's colour space
    int components;   // of the base
    int bits;         // per index
    int entries;      // hival + 1; indices go up to 2^bits - 1, past the last entry
    bool invert;      // /Decode [2^bits-1 0]
    int size;         // pixels a side
    bool kept = true; // the indices come with the picture
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

const Case kCases[] = {
    {"RgbEightBits", "/DeviceRGB", 3, 8, 256, false, 40},
    {"CmykEightBits", "/DeviceCMYK", 4, 8, 200, false, 33},
    {"GrayFourBits", "/DeviceGray", 1, 4, 11, false, 17},
    {"CmykTwoBits", "/DeviceCMYK", 4, 2, 3, false, 9},
    {"RgbOneBit", "/DeviceRGB", 3, 1, 2, false, 13},
    {"RgbDecodeInverted", "/DeviceRGB", 3, 8, 256, true, 21},
    // Eight-bit indices into gray levels stay the gray picture, which compresses better.
    {"GrayEightBitsStaysGray", "/DeviceGray", 1, 8, 256, false, 19, false},
};

struct Picture {
    bool made = false;
    bool partial = false;
    std::vector<std::uint8_t> rows; // RGBA, packed; gray handed over as gray made RGBA
    int entries = 0;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> indices;
};

Picture take(CPDFMgmtcls &engine, int num, bool withAlpha = false) {
    Picture p;
    const tt::extraction::PictureOutcome outcome = engine.image_picture(
        num,
        [&](const ExtractedPicture &picture) {
            const tt::imaging::PixmapView &v = picture.pixmap;
            for (int y = 0; y < v.h; ++y)
                for (int x = 0; x < v.w; ++x) {
                    const std::uint8_t *px = v.samples + y * v.stride + x * v.n;
                    if (v.n == 1)
                        p.rows.insert(p.rows.end(), {px[0], px[0], px[0], 255});
                    else
                        p.rows.insert(p.rows.end(), px, px + v.n);
                }
            const tt::imaging::IndexedView &ix = picture.indexed;
            p.entries = ix.entries;
            if (ix.entries > 0) {
                p.palette.assign(ix.palette, ix.palette + ix.entries * 4);
                for (int y = 0; y < ix.h; ++y)
                    p.indices.insert(p.indices.end(), ix.indices + y * ix.stride,
                                     ix.indices + y * ix.stride + ix.w);
            }
            return true;
        },
        withAlpha);
    p.made = outcome.ok;
    p.partial = outcome.partial;
    return p;
}

class IndexedImageDecodeTest : public ::testing::TestWithParam<Case> {
protected:
    tt::test::TempDir dir;
};

TEST_P(IndexedImageDecodeTest, ColoursMatchThePixelByPixelConversion) {
    const Case &c = GetParam();
    const int maxIndex = (1 << c.bits) - 1;
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    std::string palette;
    for (int i = 0; i < c.entries * c.components; ++i)
        palette += static_cast<char>(next());
    // Every index value, those past the last entry included, in a varying order.
    std::vector<int> indices;
    for (int i = 0; i < c.size * c.size; ++i)
        indices.push_back(static_cast<int>((i * 37 + next()) % (maxIndex + 1)));

    std::string packed;
    for (int y = 0; y < c.size; ++y) {
        int bitsUsed = 0, byte = 0;
        for (int x = 0; x < c.size; ++x) {
            byte = byte << c.bits | indices[static_cast<std::size_t>(y * c.size + x)];
            if ((bitsUsed += c.bits) == 8)
                packed += static_cast<char>(byte), bitsUsed = 0, byte = 0;
        }
        if (bitsUsed > 0)
            packed += static_cast<char>(byte << (8 - bitsUsed));
    }
    // The same pixels written out: what each index names after the decode array, the last
    // entry for those past it.
    std::string spelled;
    for (const int stored : indices) {
        const int index = std::min(c.invert ? maxIndex - stored : stored, c.entries - 1);
        spelled += palette.substr(static_cast<std::size_t>(index * c.components),
                                  static_cast<std::size_t>(c.components));
    }
    static const char *hex = "0123456789ABCDEF";
    std::string lookup = "<";
    for (const char ch : palette)
        lookup += hex[(ch >> 4) & 15], lookup += hex[ch & 15];
    lookup += ">";

    PdfBuilder pdf;
    const int asIndices =
        pdf.addImage({.width = c.size,
                      .height = c.size,
                      .colorSpace = "[/Indexed " + std::string(c.base) + " " +
                                    std::to_string(c.entries - 1) + " " + lookup + "]",
                      .bitsPerComponent = c.bits,
                      .samples = packed,
                      .decode = c.invert ? "[" + std::to_string(maxIndex) + " 0]" : ""});
    const int asColours =
        pdf.addImage({.width = c.size, .height = c.size, .colorSpace = c.base, .samples = spelled});
    pdf.addPage(PdfBuilder::fillRect(0, 0, 0, 0, 0, 1, 1));
    pdf.write(dir / "in.pdf");

    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(dir / "in.pdf"));
    const Picture indexed = take(engine, asIndices);
    const Picture colours = take(engine, asColours);
    ASSERT_TRUE(indexed.made);
    ASSERT_TRUE(colours.made);
    EXPECT_TRUE(indexed.rows == colours.rows);
    EXPECT_EQ(colours.entries, 0);

    // The indexed form tells the same pixels: every index looked up, the last entry for those
    // past it.
    ASSERT_EQ(indexed.entries, c.kept ? c.entries : 0);
    if (!c.kept)
        return;
    ASSERT_EQ(indexed.indices.size(), static_cast<std::size_t>(c.size * c.size));
    std::vector<std::uint8_t> lookedUp;
    for (const std::uint8_t index : indexed.indices) {
        const int entry = std::min<int>(index, c.entries - 1);
        lookedUp.insert(lookedUp.end(), indexed.palette.begin() + entry * 4,
                        indexed.palette.begin() + entry * 4 + 4);
    }
    EXPECT_TRUE(lookedUp == indexed.rows);
}

INSTANTIATE_TEST_SUITE_P(Palettes, IndexedImageDecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Where a pixel is more than its palette entry, no indexed form comes with the picture: a soft
// mask taken as alpha, and data that ends early (its missing rows are white, which the palette
// may lack). The pixels are the library's, as before.
TEST(IndexedImageDecodeEdgeTest, NoIndexedFormWhereAPixelIsMoreThanItsEntry) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    const std::string indices = PdfBuilder::solid(8, 8, std::string("\x01", 1));
    const int mask = pdf.addGrayImage(8, 8, PdfBuilder::gradient(8, 8, 1));
    const int masked = pdf.addImage({.width = 8,
                                     .height = 8,
                                     .colorSpace = "[/Indexed /DeviceRGB 1 <102030C0B0A0>]",
                                     .samples = indices,
                                     .softMask = mask});
    const int cut = pdf.addStream("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                  "/ColorSpace [/Indexed /DeviceRGB 1 <102030C0B0A0>] "
                                  "/BitsPerComponent 8 /Filter /FlateDecode",
                                  PdfBuilder::deflateBreakingOff(indices.substr(0, 20)));
    pdf.addPage(PdfBuilder::fillRect(0, 0, 0, 0, 0, 1, 1));
    pdf.write(dir / "in.pdf");

    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(dir / "in.pdf"));
    const Picture withAlpha = take(engine, masked, true);
    ASSERT_TRUE(withAlpha.made);
    EXPECT_EQ(withAlpha.entries, 0);
    EXPECT_NE(withAlpha.rows[3], 255); // the mask's first pixel is no full alpha

    const Picture partial = take(engine, cut);
    ASSERT_TRUE(partial.made);
    EXPECT_TRUE(partial.partial);
    EXPECT_EQ(partial.entries, 0);
    // The 20 pixels that survived are the second entry, the rest white.
    const std::vector<std::uint8_t> entry = {0xC0, 0xB0, 0xA0, 0xFF};
    const std::vector<std::uint8_t> white = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(entry.begin(), entry.end(), partial.rows.begin() + 19 * 4));
    EXPECT_TRUE(std::equal(white.begin(), white.end(), partial.rows.end() - 4));
}

} // namespace
