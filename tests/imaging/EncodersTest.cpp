// The save run's PNG and GIF encoders, decoded again by independent readers (Qt for PNG,
// giflib's decoder for GIF) and compared pixel by pixel with the source.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include "imaging/Compositing.h"
#include "imaging/GifEncoder.h"
#include "imaging/OutputFile.h"
#include "imaging/PngCompressor.h"
#include "imaging/PngEncoder.h"
#include "imaging/PngWriter.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::imaging::OutputFile;
using tt::imaging::PixmapView;

namespace {

// The place the scratch-file writer's trace lines name here.
constexpr tt::imaging::TraceSource kScratchWriter{"EncodersTest", "write_png"};

struct Fixture {
    int w = 0, h = 0, n = 0;
    int padding = 0; // bytes after each row
    std::vector<std::uint8_t> samples;
    PixmapView view() const {
        PixmapView v;
        v.w = w;
        v.h = h;
        v.n = n;
        v.stride = static_cast<std::int64_t>(w) * n + padding;
        v.colorspace = n == 1 ? "" : (n == 2 ? "DeviceGray" : "DeviceRGB");
        v.samples = samples.data();
        return v;
    }
};

// A picture whose pixel (x, y) has component k = value(x, y, k); alpha, when there is one, is
// the last component, and colour never exceeds alpha (the samples are premultiplied).
Fixture make(int w, int h, int n, const std::function<int(int, int, int)> &value, int padding = 0) {
    Fixture f{w, h, n, padding, {}};
    const std::size_t stride = static_cast<std::size_t>(w) * n + padding;
    f.samples.assign(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = f.samples.data() + y * stride + static_cast<std::size_t>(x) * n;
            const int alpha = n == 1 ? 255 : value(x, y, n - 1);
            for (int k = 0; k < n; ++k)
                p[k] = static_cast<std::uint8_t>(
                    k == n - 1 && n > 1 ? alpha : value(x, y, k) * alpha / 255);
        }
    return f;
}

// A hash of i whose neighbours do not differ by a constant, as those of an LCG do.
std::uint32_t mix(std::uint32_t i) {
    i *= 0x9E3779B1u;
    i ^= i >> 15;
    i *= 0x85EBCA77u;
    return i ^ i >> 13;
}

// A smooth picture with grain, as a photograph is: every filter finds rows it suits.
Fixture photo() {
    return make(160, 120, 4, [](int x, int y, int k) {
        const unsigned grain = static_cast<unsigned>((y * 160 + x) * (k + 1)) * 2654435761u;
        const double shade = 128 + 90 * std::sin(x / 17.0 + k) * std::cos(y / 23.0);
        return k == 3 ? 255
                      : std::clamp(static_cast<int>(shade) + static_cast<int>(grain >> 29) - 4, 0,
                                   255);
    });
}

struct Case {
    const char *name;
    std::function<Fixture()> fixture;
    bool fewColours; // at most 256 colours after laying partial alpha over white
    // PNG: an opaque colour picture whose colours fit a palette that pays for itself.
    bool palettePng = false;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

const Case kCases[] = {
    {"Gray",
     [] { return make(40, 30, 1, [](int x, int y, int) { return (x * 7 + y * 3) & 255; }); }, true},
    {"GrayAlpha",
     [] {
         return make(17, 9, 2, [](int x, int y, int k) {
             return k == 1 ? (x % 3 == 0 ? 0 : (x % 3 == 1 ? 128 : 255)) : (x * 15 + y) & 255;
         });
     },
     true},
    {"RgbOpaqueManyColours",
     [] {
         return make(64, 48, 4, [](int x, int y, int k) {
             return k == 3 ? 255 : (x * 4 + y * 5 * k + k * 31) & 255;
         });
     },
     false},
    {"RgbaManyColoursWithHoles",
     [] {
         return make(50, 40, 4, [](int x, int y, int k) {
             return k == 3 ? ((x + y) % 5 == 0 ? 0 : 255) : (x * 5 + y * 3 * k + 7 * k) & 255;
         });
     },
     false},
    {"FewColoursOpaque",
     [] {
         return make(33, 21, 4, [](int x, int y, int k) {
             return k == 3 ? 255 : ((x / 3 + y / 2) % 7) * (40 + 20 * k);
         });
     },
     true, true},
    {"Exactly256Colours",
     [] {
         return make(16, 16, 4,
                     [](int x, int y, int k) { return k == 3 ? 255 : (y * 16 + x + k) & 255; });
     },
     true},
    {"255ColoursAndTransparent",
     [] {
         return make(16, 16, 4, [](int x, int y, int k) {
             const int i = y * 16 + x;
             return k == 3 ? (i == 255 ? 0 : 255) : i;
         });
     },
     true},
    {"OneBit",
     [] {
         return make(45, 13, 1, [](int x, int y, int) { return (x * 3 + y) % 7 < 3 ? 0 : 255; });
     },
     true},
    {"IndexedSixteenColours",
     [] {
         return make(37, 23, 4, [](int x, int y, int k) {
             static const int palette[16][3] = {
                 {0, 0, 0},       {255, 255, 255}, {255, 0, 0},    {0, 128, 0},
                 {0, 0, 255},     {255, 255, 0},   {0, 255, 255},  {255, 0, 255},
                 {128, 128, 128}, {64, 32, 16},    {16, 64, 32},   {32, 16, 64},
                 {200, 100, 50},  {50, 200, 100},  {100, 50, 200}, {250, 250, 5}};
             return k == 3 ? 255 : palette[(x / 2 + y * 3) % 16][k];
         });
     },
     true, true},
    {"ThreeColours",
     [] {
         return make(11, 7, 2,
                     [](int x, int y, int k) { return k == 1 ? 255 : ((x + y) % 3) * 100; });
     },
     true},
    // Noise over 250 colours: the LZW string table fills and starts over many times.
    {"NoiseFillsTheCodeTable",
     [] {
         return make(640, 400, 4, [](int x, int y, int k) {
             const unsigned i = static_cast<unsigned>(y * 640 + x) * 2654435761u;
             const int colour = static_cast<int>((i >> 13) % 250);
             return k == 3 ? 255 : (colour * (k + 3) * 7) & 255;
         });
     },
     true, true},
    {"OnePixel",
     [] { return make(1, 1, 4, [](int, int, int k) { return k == 3 ? 255 : 10 * k + 5; }); }, true},
    {"OneTransparentPixel", [] { return make(1, 1, 4, [](int, int, int) { return 0; }); }, true},
    // Grays told in RGB, as a gray image drawn on an RGB page is: written as gray.
    {"GrayInRgb",
     [] {
         return make(61, 37, 4,
                     [](int x, int y, int k) { return k == 3 ? 255 : (x * x + y * 7) & 255; });
     },
     true},
    {"GrayInRgbWithAlpha",
     [] {
         return make(29, 31, 4, [](int x, int y, int k) {
             return k == 3 ? (x * 9 + y) & 255 : (x * 5 + y * 3) & 255;
         });
     },
     false},
    {"Photo", [] { return photo(); }, false},
    // Rows longer than the filter measure reads whole (65535 bytes).
    {"RowsBeyondTheMeasure",
     [] {
         return make(30000, 3, 4, [](int x, int y, int k) {
             const int grain = static_cast<int>(mix(static_cast<std::uint32_t>(x + y)) >> 30);
             return k == 3 ? 255 : (x / (40 - 13 * k) + y * 9 + k * 70 + grain) & 255;
         });
     },
     false},
    {"WideStrided",
     [] {
         return make(
             5000, 2, 4, [](int x, int y, int k) { return k == 3 ? 255 : (x / 50 + y + k) & 63; },
             13);
     },
     true, true},
};

class EncoderPixels : public ::testing::TestWithParam<Case> {};

// PNG keeps every sample; alpha only when some pixel is not opaque, so an opaque picture is
// gray or RGB, and gray when its colour components are equal in every pixel; an opaque colour
// picture of few colours goes out as a palette. A gray picture of black and white alone goes
// out a bit a pixel.
void checkPngPixels(const Case &c, tt::imaging::png::Effort effort) {
    const Fixture f = c.fixture();
    tt::test::TempDir dir("tt-png-encoder");
    OutputFile out(dir.path());
    ASSERT_TRUE(tt::imaging::PngEncoder::encode(f.view(), out, {}, {}, {}, effort).ok());
    fs::path written;
    ASSERT_TRUE(out.publish([](int) { return std::string("p.png"); }, &written).ok());
    const bool transparent = tt::imaging::hasTransparency(f.view());

    const tt::test::PngParts ours = tt::test::splitPng(tt::test::readFile(written));
    EXPECT_TRUE(ours.signatureOk && ours.crcsOk);
    const bool twoLevels =
        f.n == 1 && std::all_of(f.samples.begin(), f.samples.end(),
                                [](std::uint8_t v) { return v == 0 || v == 255; });
    const bool palette = c.palettePng;
    const int bitDepth = static_cast<int>(ours.ihdr.at(8));
    if (palette)
        EXPECT_TRUE(bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8) << bitDepth;
    else
        EXPECT_EQ(bitDepth, twoLevels ? 1 : 8);
    bool gray = f.n < 3;
    if (f.n == 4) {
        gray = true;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                const std::uint8_t *p = f.samples.data() + y * f.view().stride + x * 4;
                gray = gray && p[0] == p[1] && p[1] == p[2];
            }
    }
    // Colour type: gray 0, gray and alpha 4, RGB 2, RGB and alpha 6, palette 3.
    const int colourType = static_cast<std::uint8_t>(ours.ihdr.at(9));
    EXPECT_EQ(colourType, palette ? 3 : gray ? (transparent ? 4 : 0) : (transparent ? 6 : 2));

    const QImage image = tt::test::decodeWithQt(written).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.width(), f.w);
    ASSERT_EQ(image.height(), f.h);
    int wrong = 0;
    for (int y = 0; y < f.h; ++y) {
        const std::uint8_t *row = f.samples.data() + y * f.view().stride;
        const uchar *got = image.constScanLine(y);
        for (int x = 0; x < f.w; ++x) {
            const std::uint8_t *p = row + x * f.n;
            const std::uint8_t want[4] = {p[0], f.n == 4 ? p[1] : p[0], f.n == 4 ? p[2] : p[0],
                                          f.n == 1 ? std::uint8_t(255) : p[f.n - 1]};
            wrong += std::memcmp(got + 4 * x, want, 4) != 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The quick effort of page renders changes the bytes, never the pixels.
TEST_P(EncoderPixels, PngDecodesToTheSourceSamples) {
    using tt::imaging::png::Effort;
    for (const Effort effort : {Effort::Full, Effort::Quick}) {
        SCOPED_TRACE(effort == Effort::Full ? "full effort" : "quick effort");
        checkPngPixels(GetParam(), effort);
    }
}

struct DecodedGif {
    std::vector<std::uint8_t> rgba; // fully transparent pixels as 0, 0, 0, 0
    int w = 0, h = 0, colours = 0;
};

DecodedGif decodeGif(const fs::path &file) {
    DecodedGif d;
    int error = 0;
    GifFileType *gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif)
        return d;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1 && gif->SColorMap) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &gcb);
        d.w = gif->SWidth;
        d.h = gif->SHeight;
        d.colours = gif->SColorMap->ColorCount;
        const GifByteType *bits = gif->SavedImages[0].RasterBits;
        for (int i = 0; i < d.w * d.h; ++i) {
            if (bits[i] == gcb.TransparentColor) {
                d.rgba.insert(d.rgba.end(), {0, 0, 0, 0});
                continue;
            }
            const GifColorType c = gif->SColorMap->Colors[bits[i]];
            d.rgba.insert(d.rgba.end(), {c.Red, c.Green, c.Blue, 255});
        }
    }
    DGifCloseFile(gif, &error);
    return d;
}

// The picture written as p.gif into folder by the GIF encoder; empty when it failed.
fs::path encodeGif(const Fixture &f, const fs::path &folder) {
    OutputFile out(folder);
    fs::path written;
    if (!tt::imaging::GifEncoder::encode(f.view(), out).ok() ||
        !out.publish([](int) { return std::string("p.gif"); }, &written).ok())
        ADD_FAILURE() << "the GIF encoder failed";
    return written;
}

// GIF: up to 256 colours exactly the source laid over white; beyond, close to it. Either
// way exactly the fully transparent pixels are see-through.
TEST_P(EncoderPixels, GifDecodesToTheSourceOverWhite) {
    const Case &c = GetParam();
    const Fixture f = c.fixture();
    tt::test::TempDir dir("tt-gif-encoder");
    const fs::path written = encodeGif(f, dir.path());
    const DecodedGif gif = decodeGif(written);
    ASSERT_EQ(gif.w, f.w);
    ASSERT_EQ(gif.h, f.h);

    std::vector<std::uint8_t> want(static_cast<std::size_t>(f.w) * 4);
    long transparencyWrong = 0, exactWrong = 0, total = 0;
    for (int y = 0; y < f.h; ++y) {
        tt::imaging::keyedRgbaRow(f.view(), y, want.data());
        for (int x = 0; x < f.w; ++x) {
            const std::uint8_t *got = gif.rgba.data() + (static_cast<std::size_t>(y) * f.w + x) * 4;
            const std::uint8_t *w = want.data() + 4 * x;
            transparencyWrong += (got[3] == 0) != (w[3] == 0);
            exactWrong += std::memcmp(got, w, 4) != 0;
            for (int k = 0; k < 3; ++k)
                total += std::abs(got[k] - w[k]);
        }
    }
    EXPECT_EQ(transparencyWrong, 0);
    if (c.fewColours) {
        EXPECT_EQ(exactWrong, 0);
    } else {
        EXPECT_LE(double(total) / (3.0 * f.w * f.h), 6.0);
    }

    // Qt's reader sees the same pixels as giflib's.
    const QImage image = QImage(QString::fromStdString(written.string()), "gif")
                             .convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.width(), f.w);
    ASSERT_EQ(image.height(), f.h);
    long qtWrong = 0;
    for (int y = 0; y < f.h; ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < f.w; ++x) {
            const std::uint8_t *got = gif.rgba.data() + (static_cast<std::size_t>(y) * f.w + x) * 4;
            const uchar *qt = row + 4 * x;
            qtWrong += got[3] == 0 ? qt[3] != 0 : std::memcmp(qt, got, 4) != 0;
        }
    }
    EXPECT_EQ(qtWrong, 0);
}

// Beyond 256 colours, smooth shades are dithered, not banded: over 8 x 8 blocks the GIF's mean
// colour stays close to the source's. A flat patch whose colour the palette holds stays flat.
TEST(GifEncoderTest, SmoothShadesAreDitheredAndFlatColourStaysFlat) {
    const Fixture f = make(256, 256, 4, [](int x, int y, int k) {
        if (x < 32 && y < 32)
            return k == 3 ? 255 : (k == 0 ? 200 : (k == 1 ? 30 : 40));
        return k == 3 ? 255 : (k == 0 ? x : (k == 1 ? y : 128));
    });
    tt::test::TempDir dir("tt-gif-encoder");
    const DecodedGif gif = decodeGif(encodeGif(f, dir.path()));
    ASSERT_EQ(gif.w, f.w);
    const auto at = [&](const std::uint8_t *samples, int x, int y, int k) {
        return int{samples[(static_cast<std::size_t>(y) * f.w + x) * 4 + k]};
    };
    double worstBlock = 0, sumBlock = 0;
    int blocks = 0;
    for (int by = 32; by < f.h; by += 8)
        for (int bx = 32; bx < f.w; bx += 8)
            for (int k = 0; k < 3; ++k) {
                int source = 0, got = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        source += at(f.samples.data(), x, y, k);
                        got += at(gif.rgba.data(), x, y, k);
                    }
                worstBlock = std::max(worstBlock, std::abs(source - got) / 64.0);
                sumBlock += std::abs(source - got) / 64.0;
                ++blocks;
            }
    // Mapped to the nearest entries alone, this picture's blocks are off by 2 on average and
    // by 7.5 at worst.
    EXPECT_LE(sumBlock / blocks, 1.2);
    EXPECT_LE(worstBlock, 5.0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(at(gif.rgba.data(), x, y, k), at(gif.rgba.data(), 0, 0, k))
                    << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderPixels, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Above the whole-buffer size the encoder streams through zlib: the same pixels, with alpha
// when some pixel is not opaque and without it otherwise.
TEST(PngEncoderTest, PictureAboveTheWholeBufferIsStreamedToTheSamePixels) {
    const int w = 4800, h = 4800; // 4800 * 3 + 1 bytes a row: above the whole-buffer size
    ASSERT_GT(static_cast<std::size_t>(w * 3 + 1) * h, tt::imaging::PngCompressor::kWholeBytes);
    for (bool transparent : {true, false}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        Fixture f{w, h, 4, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 255)};
        for (int y = 0; y < h; y += 97)
            for (int x = 0; x < w / 2; ++x)
                for (int k = 0; k < 4; ++k)
                    if (k < 3 || transparent)
                        f.samples[(static_cast<std::size_t>(y) * w + x) * 4 + k] =
                            static_cast<std::uint8_t>(k == 1 ? x & 255 : y & 255);
        tt::test::TempDir dir("tt-png-encoder");
        OutputFile out(dir.path());
        ASSERT_TRUE(tt::imaging::PngEncoder::encode(f.view(), out).ok());
        fs::path written;
        ASSERT_TRUE(out.publish([](int) { return std::string("big.png"); }, &written).ok());
        const tt::test::PngParts parts = tt::test::splitPng(tt::test::readFile(written));
        EXPECT_EQ(static_cast<int>(parts.ihdr.at(9)), transparent ? 6 : 2);
        const QImage image =
            tt::test::decodeWithQt(written).convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(image.width(), w);
        ASSERT_EQ(image.height(), h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            wrong += std::memcmp(image.constScanLine(y), f.samples.data() + y * w * 4,
                                 static_cast<std::size_t>(w) * 4) != 0;
        EXPECT_EQ(wrong, 0);
    }
}

// Lines of dark blue text on white, as a page renders: a few antialiased glyphs of a fixed
// seed, set in words along lines, so that the same glyph comes back many times; the blue
// differs a little from line to line, so that the page has more colours than a palette holds.
Fixture textPage(int w, int h) {
    constexpr int kGlyphW = 7, kGlyphH = 11, kGlyphs = 12;
    std::uint32_t seed = 20270101;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<std::uint8_t> glyphs(kGlyphs * kGlyphW * kGlyphH);
    for (std::uint8_t &coverage : glyphs) {
        const unsigned r = next() % 8;
        coverage = r < 4 ? 0 : r < 6 ? 255 : static_cast<std::uint8_t>(next() & 255);
    }
    Fixture f{w, h, 4, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 255)};
    for (int line = 20; line + kGlyphH < h - 20; line += 16)
        for (int x = 30; x + kGlyphW < w - 30;) {
            if (next() % 6 == 0) {
                x += 5; // a space
                continue;
            }
            const std::uint8_t *glyph = glyphs.data() + next() % kGlyphs * kGlyphW * kGlyphH;
            for (int gy = 0; gy < kGlyphH; ++gy)
                for (int gx = 0; gx < kGlyphW; ++gx) {
                    const int c = glyph[gy * kGlyphW + gx];
                    std::uint8_t *p =
                        f.samples.data() + (static_cast<std::size_t>(line + gy) * w + x + gx) * 4;
                    p[0] = static_cast<std::uint8_t>(255 - c * (235 - line % 7) / 255);
                    p[1] = static_cast<std::uint8_t>(255 - c * 235 / 255);
                    p[2] = static_cast<std::uint8_t>(255 - c * 120 / 255);
                }
            x += kGlyphW + 1;
        }
    return f;
}

// Each row takes the filter its picture suits, and the file comes out no larger than with the
// Sub filter on every row (the scratch file's writer): a page of text mostly unfiltered, so
// that deflate finds its glyphs again (the usual sums of differences took Up there), rows that
// each repeat the one above plus a little with Up, a photograph with Paeth among others.
TEST(PngEncoderTest, RowsTakeTheFilterTheirPictureSuits) {
    struct FilterCase {
        const char *name;
        Fixture fixture;
        char mostRows;         // the filter byte most rows take
        double mostShare;      // at least this share of the rows take it
        double sizeAgainstSub; // at most this size against Sub on every row
    };
    const FilterCase cases[] = {
        {"text page", textPage(400, 300), 0, 0.6, 0.98},
        {"rows one above the other",
         make(200, 100, 4,
              [](int x, int y, int k) {
                  return k == 3 ? 255 : (static_cast<int>(mix(x) >> 24) + y * (k + 1)) & 255;
              }),
         2, 0.95, 0.8},
        {"photo", photo(), 4, 0.3, 1.0},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        tt::test::TempDir dir("tt-png-filters");
        OutputFile out(dir.path());
        ASSERT_TRUE(tt::imaging::PngEncoder::encode(c.fixture.view(), out).ok());
        fs::path written;
        ASSERT_TRUE(out.publish([](int) { return std::string("p.png"); }, &written).ok());
        ASSERT_EQ(
            tt::imaging::PngWriter::write(c.fixture.view(), dir / "sub.png", false, kScratchWriter),
            0);
        const std::string ours = tt::test::readFile(written);
        const tt::test::PngParts parts = tt::test::splitPng(ours);
        ASSERT_EQ(static_cast<int>(parts.ihdr.at(9)), 2); // RGB, as the scratch file
        const std::size_t rowBytes = static_cast<std::size_t>(c.fixture.w) * 3 + 1;
        ASSERT_EQ(parts.filtered.size(), rowBytes * c.fixture.h);
        int most = 0;
        for (int y = 0; y < c.fixture.h; ++y)
            most += parts.filtered[y * rowBytes] == c.mostRows;
        EXPECT_GE(most, c.mostShare * c.fixture.h);
        const double size =
            static_cast<double>(ours.size()) / static_cast<double>(fs::file_size(dir / "sub.png"));
        EXPECT_LE(size, c.sizeAgainstSub);
    }
}

// A picture told by palette indices goes out as a palette PNG of as few bits per index as its
// entries need, indices past the last entry being the last; Qt reads the pixels of its pixmap.
// A palette with a see-through entry, which PLTE cannot hold, goes out from the pixmap.
TEST(PngEncoderTest, PalettePictureKeepsItsPaletteAndPixels) {
    // pattern: 0 indices without order, 1 a ramp across (neighbours on a row are close), 2 a
    // ramp down (neighbours in a column are close): the filter the rows should get.
    struct PaletteCase {
        int entries, w, h, bits;
        bool opaque;
        int pattern = 0;
    };
    for (const PaletteCase c :
         {PaletteCase{2, 13, 5, 1, true}, PaletteCase{3, 7, 4, 2, true},
          PaletteCase{16, 9, 9, 4, true}, PaletteCase{200, 33, 6, 8, true},
          PaletteCase{5, 6, 6, 4, false}, PaletteCase{256, 300, 200, 8, true, 1},
          PaletteCase{256, 200, 300, 8, true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, pattern " << c.pattern);
        std::vector<std::uint8_t> palette;
        for (int i = 0; i < c.entries; ++i)
            palette.insert(palette.end(),
                           {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i * 11), 255});
        if (!c.opaque)
            palette[3] = 0, palette[0] = palette[1] = palette[2] = 0; // premultiplied
        // Indices run over every value of their bits, past the last entry too.
        // Pattern 0 is noise; 1 makes every row a random walk of its own and 2 every column,
        // so that neighbours are close in one direction only.
        std::uint32_t seed = 11;
        const auto step = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % 3) - 1;
        };
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.w) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int here = y * c.w + x;
                int value = 0;
                if (c.pattern == 0) {
                    seed = seed * 1103515245u + 12345u;
                    value = static_cast<int>(seed >> 16);
                } else if (c.pattern == 1) {
                    value = x == 0 ? 128 : std::clamp(indices[here - 1] + step(), 0, 255);
                } else {
                    value = y == 0 ? 128 : std::clamp(indices[here - c.w] + step(), 0, 255);
                }
                indices[here] = static_cast<std::uint8_t>(value % (1 << c.bits));
            }
        Fixture f{c.w, c.h, 4, 0, {}};
        for (const std::uint8_t index : indices) {
            const int entry = std::min<int>(index, c.entries - 1);
            f.samples.insert(f.samples.end(), palette.begin() + entry * 4,
                             palette.begin() + entry * 4 + 4);
        }
        tt::imaging::IndexedView indexed;
        indexed.w = c.w;
        indexed.h = c.h;
        indexed.stride = c.w;
        indexed.indices = indices.data();
        indexed.entries = c.entries;
        indexed.palette = palette.data();

        tt::test::TempDir dir("tt-png-encoder");
        OutputFile out(dir.path());
        ASSERT_TRUE(tt::imaging::PngEncoder::encode(f.view(), out, indexed).ok());
        fs::path written;
        ASSERT_TRUE(out.publish([](int) { return std::string("p.png"); }, &written).ok());
        const tt::test::PngParts parts = tt::test::splitPng(tt::test::readFile(written));
        EXPECT_TRUE(parts.signatureOk && parts.crcsOk);
        EXPECT_EQ(static_cast<int>(parts.ihdr.at(8)), c.opaque ? c.bits : 8);
        EXPECT_EQ(static_cast<int>(parts.ihdr.at(9)), c.opaque ? 3 : 6);
        if (c.opaque) {
            EXPECT_EQ(static_cast<int>(parts.filtered.at(0)), c.pattern);
        }

        const QImage image =
            tt::test::decodeWithQt(written).convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(image.width(), c.w);
        ASSERT_EQ(image.height(), c.h);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            wrong += std::memcmp(image.constScanLine(y), f.samples.data() + y * c.w * 4,
                                 static_cast<std::size_t>(c.w) * 4) != 0;
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
