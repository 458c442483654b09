/*
 * Small made-up rasters go through the PNG and PAM writers into files, which are then compared
 * byte by byte, split into PNG chunks or decoded by Qt. The helpers build both ends of a
 * comparison: a pixmap view over a sample vector, and the byte strings expected on disk. Both
 * writers answer 0 for success and -1 for failure, and the failure tests also read the captured
 * log, because the writers differ in what they trace. One test changes the process's file size
 * limit and a signal handler, and has to put both back before it checks anything.
 */
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include "imaging/PamWriter.h"
#include "imaging/PngWriter.h"
#include "support/CapturedLog.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::imaging::PamWriter;
using tt::imaging::PixmapView;
using tt::imaging::PngWriter;

namespace {
// The places the writers' trace lines name, as the engine gives them.
constexpr tt::imaging::TraceSource kWritePng{"PDFMgmtcls", "CPDFMgmtcls::write_png"};
constexpr tt::imaging::TraceSource kWritePam{"PDFMgmtcls", "CPDFMgmtcls::write_pam"};
} // namespace
using tt::test::readFile;

namespace {

// The view keeps only a pointer into samples, so the vector must outlive it; a temporary vector
// may be passed only when the view is used up in the same expression. Rows are packed without
// padding, and a test that needs padding overwrites stride afterwards.
PixmapView view(int w, int h, int n, const std::vector<std::uint8_t> &samples,
                std::string colorspace = {}) {
    PixmapView v;
    v.w = w;
    v.h = h;
    v.n = n;
    // Widened before the multiplication, so that the product is not computed in int.
    v.stride = static_cast<std::int64_t>(w) * n;
    v.colorspace = std::move(colorspace);
    v.samples = samples.data();
    return v;
}

// Built from integers because a string made from a plain literal would stop at the first zero
// byte, and these files are full of them.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Repeatable samples that wrap at 256: index 1 gives 37, and index 7 gives 7 * 37 + 11 = 270,
// stored as 14.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> samples(size);
    for (std::size_t i = 0; i < size; ++i)
        samples[i] = static_cast<std::uint8_t>((i * 37 + (i / 7) * 11) & 0xff);
    return samples;
}

// A whole IEND chunk: zero length, the four letters of its type, and the CRC. It has no data, so
// the CRC is the same in every PNG.
const std::string kIend = bytes({0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82});

struct PngCase {
    const char *name;
    int w, h, n;
    bool keepAlpha;
    std::vector<std::uint8_t> samples;
    // As PNG numbers them: 0 gray, 2 RGB, 4 gray with alpha, 6 RGBA.
    int colourType;
    // The inflated IDAT: each row starts with filter byte 1 (Sub), then holds each byte minus the
    // same component of the pixel to its left, modulo 256. With alpha dropped, 10 20 30 followed
    // by 15 15 15 becomes 10 20 30 5 251 241.
    std::string filtered;
};

class PngBytesTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngBytesTest, FileLayoutIsExact) {
    const PngCase &c = GetParam();
    tt::test::TempDir dir;
    const fs::path out = dir / "out.png";
    // Fatal on failure, since everything below takes the written file apart.
    ASSERT_EQ(PngWriter::write(view(c.w, c.h, c.n, c.samples), out, c.keepAlpha, kWritePng), 0);

    const std::string file = readFile(out);
    const tt::test::PngParts png = tt::test::splitPng(file);
    EXPECT_TRUE(png.signatureOk);
    EXPECT_TRUE(png.crcsOk);
    EXPECT_EQ(png.chunkTypes, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Width and height are four-byte big-endian numbers, of which only the last byte is filled
    // here, so a case must stay below 256 on both sides. After them come bit depth 8, the colour
    // type, and zeros for compression, filter method and no interlacing.
    EXPECT_EQ(png.ihdr, bytes({0, 0, 0, c.w, 0, 0, 0, c.h, 8, c.colourType, 0, 0, 0}));
    EXPECT_EQ(png.filtered, c.filtered);
    EXPECT_EQ(png.iend, kIend);
    // One IDAT, never larger than what zlib's compress makes of the filtered data.
    std::string reference(compressBound(c.filtered.size()), '\0');
    // In and out: compress reads it as the room in the buffer and replaces it with the size used,
    // so it must start at the full bound.
    uLongf length = reference.size();
    compress(reinterpret_cast<Bytef *>(reference.data()), &length,
             reinterpret_cast<const Bytef *>(c.filtered.data()), c.filtered.size());
    EXPECT_LE(png.idat.size(), length);
    // 45 is the signature (8), the IHDR chunk (25) and the length, type and CRC around the IDAT
    // data (12); the last 12 are IEND.
    EXPECT_EQ(file.size(), 45 + png.idat.size() + 12);
    EXPECT_EQ(file.substr(33 + 4, 4), "IDAT");
}

// In GrayKept the second row, 0 255 1, becomes 0 255 2: its first pixel is stored as it is, not
// against the end of the row above, and 1 - 255 wraps to 2. With one component there is no alpha
// to drop, so keepAlpha false changes nothing. The case names become test names, which allow no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Writers, PngBytesTest,
    ::testing::Values(
        PngCase{"OnePixelRgba", 1, 1, 4, true, {10, 20, 30, 40}, 6, bytes({1, 10, 20, 30, 40})},
        PngCase{"GrayAlphaDropped", 2, 1, 2, false, {10, 255, 30, 255}, 0, bytes({1, 0x0A, 0x14})},
        PngCase{"RgbaAlphaDroppedStepStaysFour",
                3,
                1,
                4,
                false,
                {10, 20, 30, 99, 15, 15, 15, 99, 5, 40, 255, 99},
                2,
                bytes({1, 10, 20, 30, 5, 251, 241, 246, 25, 240})},
        PngCase{"GrayKept",
                3,
                2,
                1,
                true,
                {5, 3, 200, 0, 255, 1},
                0,
                bytes({1, 5, 254, 197, 1, 0, 255, 2})},
        PngCase{"GrayAlphaKept", 2, 1, 2, true, {10, 128, 30, 0}, 4, bytes({1, 10, 128, 20, 128})},
        PngCase{"OneComponentAlphaFlagIgnored", 2, 1, 1, false, {7, 9}, 0, bytes({1, 7, 2})}),
    [](const auto &info) { return std::string(info.param.name); });

// Rasters of every layout, from a few rows to a wide one, hold exactly the filtered rows in one
// valid zlib stream.
TEST(WritersTest, LargeRasterHoldsTheWholeFilteredImage) {
    tt::test::TempDir dir;
    struct Layout {
        int w, h, n;
        bool keepAlpha;
    };
    // The 40000-byte rows are longer than deflate's 32 KB window.
    for (const Layout l : {Layout{700, 300, 4, true}, Layout{513, 257, 4, false},
                           Layout{40000, 3, 1, true}, Layout{333, 500, 2, false}}) {
        const auto samples = pattern(static_cast<std::size_t>(l.w) * l.h * l.n);
        ASSERT_EQ(
            PngWriter::write(view(l.w, l.h, l.n, samples), dir / "big.png", l.keepAlpha, kWritePng),
            0);
        // Components left in the file: 4 becomes 3 and 2 becomes 1 without alpha, while 1 stays 1.
        const int dn = (!l.keepAlpha && l.n > 1) ? l.n - 1 : l.n;
        std::string filtered;
        for (int y = 0; y < l.h; ++y) {
            filtered += '\x01';
            for (int x = 0; x < l.w; ++x)
                for (int k = 0; k < dn; ++k) {
                    // Position and step back both count in the source's l.n components, not dn,
                    // because a dropped alpha still sits between the pixels in memory.
                    const std::size_t at = (static_cast<std::size_t>(y) * l.w + x) * l.n + k;
                    filtered += static_cast<char>(samples[at] - (x > 0 ? samples[at - l.n] : 0));
                }
        }
        const tt::test::PngParts png = tt::test::splitPng(readFile(dir / "big.png"));
        EXPECT_TRUE(png.crcsOk);
        EXPECT_EQ(png.chunkTypes, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        // Compared inside EXPECT_TRUE so that a mismatch prints only the layout, not two strings
        // of up to 840300 bytes.
        EXPECT_TRUE(png.filtered == filtered) << l.w << "x" << l.h << " n=" << l.n;
    }
}

TEST(WritersTest, PngRefusesThreeAndFiveComponentsWithoutCreatingAFile) {
    tt::test::TempDir dir;
    for (int n : {3, 5}) {
        const auto samples = pattern(4 * n);
        const fs::path out = dir / ("n" + std::to_string(n) + ".png");
        const tt::test::CapturedLog log;
        EXPECT_EQ(PngWriter::write(view(2, 2, n, samples), out, true, kWritePng), -1);
        const std::string trace = log.text();
        EXPECT_NE(trace.find("CPDFMgmtcls::write_png"), std::string::npos);
        EXPECT_NE(trace.find("pixmap must be grayscale or rgb to write as png"), std::string::npos);
        EXPECT_FALSE(fs::exists(out));
    }
}

// Zero width leaves no samples at all, so the pointer in the view may be null.
TEST(WritersTest, PngOfAnEmptyPixmapIsRefused) {
    tt::test::TempDir dir;
    std::vector<std::uint8_t> none;
    const tt::test::CapturedLog quiet;
    EXPECT_EQ(PngWriter::write(view(0, 5, 4, none), dir / "e.png", true, kWritePng), -1);
    EXPECT_FALSE(fs::exists(dir / "e.png"));
}

TEST(WritersTest, PngThatCannotBeCreatedFailsQuietly) {
    const auto samples = pattern(4);
    const tt::test::CapturedLog log;
    EXPECT_EQ(
        PngWriter::write(view(1, 1, 4, samples), "/nonexistent-folder/x.png", true, kWritePng), -1);
    // Unlike the PAM writer, the PNG writer leaves no trace line when the file cannot be opened.
    EXPECT_EQ(log.text(), "");
}

// Every layout the engine produces, read back by Qt's decoder: the pixels must be ours.
TEST(WritersTest, IndependentDecoderReadsBackEveryLayout) {
    tt::test::TempDir dir;
    struct Layout {
        int n;
        bool keepAlpha;
    };
    // Three components are absent because the PNG writer refuses them.
    for (const Layout layout :
         {Layout{1, true}, Layout{2, true}, Layout{2, false}, Layout{4, true}, Layout{4, false}}) {
        const int w = 97, h = 61, n = layout.n;
        const auto samples = pattern(static_cast<std::size_t>(w) * h * n);
        // The name leaves out keepAlpha, so the second layout with the same n replaces the first
        // one's file, which has been decoded by then.
        const fs::path out = dir / ("layout" + std::to_string(n) + ".png");
        ASSERT_EQ(PngWriter::write(view(w, h, n, samples), out, layout.keepAlpha, kWritePng), 0);
        const QImage image = tt::test::decodeWithQt(out);
        ASSERT_FALSE(image.isNull()) << "n=" << n;
        ASSERT_EQ(image.width(), w);
        ASSERT_EQ(image.height(), h);
        const bool alpha = layout.keepAlpha && (n == 2 || n == 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t *s = samples.data() + (static_cast<std::size_t>(y) * w + x) * n;
                const QRgb got = image.pixel(x, y);
                const int gray = s[0];
                const int r = n >= 3 ? s[0] : gray, g = n >= 3 ? s[1] : gray,
                          b = n >= 3 ? s[2] : gray;
                const int a = alpha ? s[n - 1] : 255;
                ASSERT_EQ(qAlpha(got), a) << "n=" << n << " at " << x << "," << y;
                // Colours are compared only where the pixel is opaque; elsewhere the alpha alone
                // is checked.
                if (a == 255) {
                    ASSERT_EQ(qRed(got), r);
                    ASSERT_EQ(qGreen(got), g);
                    ASSERT_EQ(qBlue(got), b);
                }
            }
        }
    }
}

TEST(WritersTest, PngHonoursARowStrideWiderThanThePixels) {
    tt::test::TempDir dir;
    std::vector<std::uint8_t> samples = {1, 2, 3, 255, 9, 9, 9, 9, 4, 5, 6, 255, 9, 9, 9, 9};
    PixmapView v = view(1, 2, 4, samples);
    // Each row is 4 bytes of pixel and 4 of padding. The nines must not reach the file, and the
    // second row must start at 4, not at the first nine.
    v.stride = 8;
    ASSERT_EQ(PngWriter::write(v, dir / "s.png", true, kWritePng), 0);
    const tt::test::PngParts png = tt::test::splitPng(readFile(dir / "s.png"));
    EXPECT_EQ(png.filtered, bytes({1, 1, 2, 3, 255, 1, 4, 5, 6, 255}));
}

struct PamCase {
    const char *name;
    int w, h, n;
    bool keepAlpha;
    // When empty, the header has no COLORSPACE line.
    std::string colorspace;
    std::vector<std::uint8_t> samples;
    std::string expected;
};

class PamBytesTest : public ::testing::TestWithParam<PamCase> {};

TEST_P(PamBytesTest, FileIsExact) {
    const PamCase &c = GetParam();
    tt::test::TempDir dir;
    ASSERT_EQ(PamWriter::write(view(c.w, c.h, c.n, c.samples, c.colorspace), dir / "o.pam",
                               c.keepAlpha, kWritePam),
              0);
    EXPECT_EQ(readFile(dir / "o.pam"), c.expected);
}

// PAM samples are stored unfiltered, with DEPTH counting what is left after the alpha. Six
// components without alpha give DEPTH 5, and the 6 and the 12 that end the pixels vanish. TUPLTYPE
// follows that depth, and five components have none.
INSTANTIATE_TEST_SUITE_P(
    Writers, PamBytesTest,
    ::testing::Values(
        PamCase{"RgbAlphaDropped",
                2,
                1,
                4,
                false,
                "DeviceRGB",
                {1, 2, 3, 4, 5, 6, 7, 8},
                "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n# COLORSPACE DeviceRGB\n"
                "TUPLTYPE RGB\nENDHDR\n" +
                    bytes({1, 2, 3, 5, 6, 7})},
        PamCase{"SixComponentsNoColourSpace",
                1,
                2,
                6,
                false,
                "",
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 5\nMAXVAL 255\nENDHDR\n" +
                    bytes({1, 2, 3, 4, 5, 7, 8, 9, 10, 11})},
        PamCase{"RgbAlphaKept",
                1,
                1,
                4,
                true,
                "DeviceRGB",
                {1, 2, 3, 4},
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n# COLORSPACE DeviceRGB\n"
                "TUPLTYPE RGB_ALPHA\nENDHDR\n" +
                    bytes({1, 2, 3, 4})},
        PamCase{"GrayAlphaKept",
                1,
                1,
                2,
                true,
                "DeviceGray",
                {7, 8},
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\n# COLORSPACE DeviceGray\n"
                "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
                    bytes({7, 8})},
        PamCase{"GrayAlphaDropped",
                1,
                1,
                2,
                false,
                "",
                {7, 8},
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" +
                    bytes({7})},
        PamCase{"FiveComponentsKept",
                1,
                1,
                5,
                true,
                "",
                {1, 2, 3, 4, 5},
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n" + bytes({1, 2, 3, 4, 5})}),
    [](const auto &info) { return std::string(info.param.name); });

// Five components are valid for PAM, so the failure here comes from opening the file.
TEST(WritersTest, PamThatCannotBeCreatedSaysWhy) {
    const auto samples = pattern(5);
    const tt::test::CapturedLog log;
    EXPECT_EQ(
        PamWriter::write(view(1, 1, 5, samples), "/nonexistent-folder/x.pam", false, kWritePam),
        -1);
    const std::string trace = log.text();
    EXPECT_NE(trace.find("CPDFMgmtcls::write_pam"), std::string::npos);
    EXPECT_NE(trace.find("cannot open file '/nonexistent-folder/x.pam': No such file or directory"),
              std::string::npos);
}

// A disk that fills up is a failure with a trace line, not a truncated picture behind a 0.
TEST(WritersTest, FullDeviceFailsBothWriters) {
    // This Linux device opens normally but fails writes with ENOSPC, so the error shows up only
    // once data is really flushed.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    const auto samples = pattern(64 * 64 * 4);
    const tt::test::CapturedLog log;
    EXPECT_EQ(PngWriter::write(view(64, 64, 4, samples), "/dev/full", true, kWritePng), -1);
    EXPECT_EQ(PamWriter::write(view(64, 64, 4, samples), "/dev/full", false, kWritePam), -1);
    const std::string trace = log.text();
    EXPECT_NE(trace.find("CPDFMgmtcls::write_png(): cannot write file '/dev/full': No space left"),
              std::string::npos);
    EXPECT_NE(trace.find("CPDFMgmtcls::write_pam(): cannot write file '/dev/full'"),
              std::string::npos);
}

// The file size limit makes writes fail in a real folder just as a full disk does; nothing
// partial may stay, and an earlier file of the same name survives.
TEST(WritersTest, WriteFailureInAFolderLeavesNoPartialFile) {
    tt::test::TempDir dir;
    tt::test::writeFile(dir / "old.png", "earlier picture");
    const auto samples = pattern(300 * 300 * 4);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. It must be ignored before the limit drops, so that an
    // oversized write returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. The PAM alone
    // needs 300 * 300 * 3 = 270000 bytes of samples.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const tt::test::CapturedLog log;
    // Results are only stored while the limit holds: a fatal assertion here would return early and
    // leave the limit on for later tests.
    const int png = PngWriter::write(view(300, 300, 4, samples), dir / "new.png", true, kWritePng);
    const int pngOverOld =
        PngWriter::write(view(300, 300, 4, samples), dir / "old.png", true, kWritePng);
    const int pam = PamWriter::write(view(300, 300, 4, samples), dir / "new.pam", false, kWritePam);
    const std::string trace = log.text();
    // The limit goes back before the handler, so that the default action is not restored while the
    // small limit still applies.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(png, -1);
    EXPECT_EQ(pngOverOld, -1);
    EXPECT_EQ(pam, -1);
    EXPECT_NE(trace.find("cannot write file"), std::string::npos);
    std::vector<std::string> left;
    // Listing the whole folder also catches a leftover under a temporary name.
    for (const auto &entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.png"});
    EXPECT_EQ(readFile(dir / "old.png"), "earlier picture");
}

// The old file is far larger than the new one, so writing over its start without replacing it
// would keep a valid signature but fail the size check.
TEST(WritersTest, RewriteReplacesAnExistingFile) {
    tt::test::TempDir dir;
    tt::test::writeFile(dir / "tmp.png", std::string(100000, 'x'));
    const auto samples = pattern(4);
    ASSERT_EQ(PngWriter::write(view(1, 1, 4, samples), dir / "tmp.png", true, kWritePng), 0);
    EXPECT_TRUE(tt::test::splitPng(readFile(dir / "tmp.png")).signatureOk);
    EXPECT_LT(fs::file_size(dir / "tmp.png"), 100u);
}

} // namespace
