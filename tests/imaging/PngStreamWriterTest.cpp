// The PNG written a band of rows at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "imaging/OutputFile.h"
#include "imaging/PngEncoder.h"
#include "imaging/PngStreamWriter.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::imaging::BandSource;
using tt::imaging::OutputFile;
using tt::imaging::PixmapView;
using tt::imaging::PngStreamWriter;

namespace {

std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    for (std::uint8_t &b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

PixmapView view(int w, int h, int n, const std::uint8_t *samples) {
    PixmapView v;
    v.w = w;
    v.h = h;
    v.n = n;
    v.stride = static_cast<std::int64_t>(w) * n;
    v.colorspace = n == 1 ? "" : "DeviceRGB";
    v.samples = samples;
    return v;
}

// The rows of a whole picture handed out rows at a time; fails at failAt when set.
class Slices : public BandSource {
public:
    Slices(PixmapView whole, int rows, int failAt = -1, bool opaque = false, bool twoLevels = false)
        : m_whole(whole), m_rows(rows), m_failAt(failAt), m_opaque(opaque), m_twoLevels(twoLevels) {
    }
    bool opaque() const override { return m_opaque; }
    bool twoLevels() const override { return m_twoLevels; }
    bool nextBand(PixmapView &band) override {
        band = m_whole;
        band.h = std::min(m_rows, m_whole.h - m_next);
        if (m_failAt >= 0 && m_next >= m_failAt)
            return false;
        band.samples = m_whole.samples + m_next * m_whole.stride;
        m_next += band.h;
        return true;
    }

private:
    PixmapView m_whole;
    int m_rows;
    int m_failAt;
    bool m_opaque;
    bool m_twoLevels;
    int m_next = 0;
};

class PngStreamWriterTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;

    // Writes through the encoder given and returns the published file.
    fs::path publish(const std::string &name,
                     const std::function<tt::platform::Result<void>(OutputFile &)> &write,
                     tt::platform::Result<void> *result = nullptr) {
        OutputFile out(dir.path());
        tt::platform::Result<void> r = write(out);
        if (result)
            *result = r;
        if (!r.ok())
            return {};
        EXPECT_TRUE(out.publish([&](int) { return name; }).ok());
        return dir / name;
    }

    // The picture streamed from slices (its file kept, for the caller to remove) and encoded
    // whole, each taken apart.
    struct Both {
        fs::path streamed;
        tt::test::PngParts streamedParts, wholeParts;
    };
    Both streamAndEncode(const PixmapView &whole, Slices &slices) {
        Both both;
        both.streamed = publish("streamed.png", [&](OutputFile &out) {
            return PngStreamWriter::encode(whole, slices, out);
        });
        const fs::path encoded = publish("encoded.png", [&](OutputFile &out) {
            return tt::imaging::PngEncoder::encode(whole, out);
        });
        if (!both.streamed.empty())
            both.streamedParts = tt::test::splitPng(tt::test::readFile(both.streamed));
        if (!encoded.empty()) {
            both.wholeParts = tt::test::splitPng(tt::test::readFile(encoded));
            fs::remove(encoded);
        }
        return both;
    }
};

// Gray, gray with alpha and RGBA, with alpha that varies or an opaque source, in bands of one
// row, a few rows, and all at once: the same rows, filters included, and colour type as the
// whole-picture encoder.
TEST_F(PngStreamWriterTest, DecodesToThePixelsOfTheWholePictureEncoder) {
    for (int n : {1, 2, 4}) {
        for (bool opaque : {false, true}) {
            for (int rows : {1, 7, 1000}) {
                SCOPED_TRACE("n=" + std::to_string(n) + " rows=" + std::to_string(rows) +
                             (opaque ? " opaque" : ""));
                const int w = 53, h = 41;
                // Shades with a little grain, so that rows take different filters and the
                // row before a band's first counts.
                std::vector<std::uint8_t> samples =
                    noise(static_cast<std::size_t>(w) * h * n,
                          static_cast<std::uint32_t>(n * 100 + rows));
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    const std::size_t x = i / n % w, y = i / n / w;
                    samples[i] = static_cast<std::uint8_t>((y < h / 2 ? x * 5 + y * 2 : x * y / 4) +
                                                           i % n * 40 + (samples[i] & 3));
                }
                if (opaque && n > 1)
                    for (std::size_t i = n - 1; i < samples.size(); i += n)
                        samples[i] = 255;
                const PixmapView whole = view(w, h, n, samples.data());
                Slices slices(whole, rows, -1, opaque);
                const Both both = streamAndEncode(whole, slices);
                const fs::path &streamed = both.streamed;
                ASSERT_FALSE(streamed.empty());
                const tt::test::PngParts &a = both.streamedParts, &b = both.wholeParts;
                EXPECT_TRUE(a.signatureOk && a.crcsOk);
                EXPECT_EQ(a.ihdr, b.ihdr);
                EXPECT_EQ(a.filtered, b.filtered);
                const QImage image = tt::test::decodeWithQt(streamed);
                EXPECT_EQ(image.width(), w);
                EXPECT_EQ(image.height(), h);
                EXPECT_EQ(image.hasAlphaChannel(), n > 1 && !opaque);
                fs::remove(streamed);
            }
        }
    }
}

// A gray picture of black and white alone, streamed a bit a pixel in bands of any height: the
// same file as the whole-picture encoder makes of it, and the same pixels to Qt.
TEST_F(PngStreamWriterTest, TwoLevelsGoOutABitAPixel) {
    const int w = 53, h = 41; // rows that end mid-byte
    std::vector<std::uint8_t> samples = noise(static_cast<std::size_t>(w) * h, 9);
    for (std::uint8_t &v : samples)
        v = v < 128 ? 0 : 255;
    const PixmapView whole = view(w, h, 1, samples.data());
    for (int rows : {1, 7, 1000}) {
        SCOPED_TRACE(rows);
        Slices slices(whole, rows, -1, true, true);
        const Both both = streamAndEncode(whole, slices);
        const fs::path &streamed = both.streamed;
        ASSERT_FALSE(streamed.empty());
        const tt::test::PngParts &a = both.streamedParts, &b = both.wholeParts;
        EXPECT_TRUE(a.signatureOk && a.crcsOk);
        EXPECT_EQ(static_cast<int>(a.ihdr.at(8)), 1);
        EXPECT_EQ(a.ihdr, b.ihdr);
        EXPECT_EQ(a.filtered, b.filtered);
        const QImage image =
            tt::test::decodeWithQt(streamed).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(image.width(), w);
        ASSERT_EQ(image.height(), h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            wrong += std::memcmp(image.constScanLine(y), samples.data() + y * w,
                                 static_cast<std::size_t>(w)) != 0;
        EXPECT_EQ(wrong, 0);
        fs::remove(streamed);
    }
}

// Compressed data past one chunk's size goes out in several IDAT chunks, in order.
TEST_F(PngStreamWriterTest, SplitsLargeDataIntoSeveralChunks) {
    const int w = 300, h = 300;
    const std::vector<std::uint8_t> samples = noise(static_cast<std::size_t>(w) * h * 4, 5);
    const PixmapView whole = view(w, h, 4, samples.data());
    Slices slices(whole, 16);
    const fs::path file = publish(
        "large.png", [&](OutputFile &out) { return PngStreamWriter::encode(whole, slices, out); });
    const tt::test::PngParts parts = tt::test::splitPng(tt::test::readFile(file));
    EXPECT_TRUE(parts.crcsOk);
    EXPECT_GT(std::count(parts.chunkTypes.begin(), parts.chunkTypes.end(), "IDAT"), 4);
    EXPECT_EQ(parts.chunkTypes.back(), "IEND");
    const QImage image = tt::test::decodeWithQt(file).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.width(), w);
    for (int y : {0, 150, 299})
        EXPECT_EQ(0, std::memcmp(image.constScanLine(y), samples.data() + y * w * 4, w * 4));
}

// A source whose rows give out, or give too few or too many, leaves no file: the picture is
// refused.
TEST_F(PngStreamWriterTest, RefusesWhenTheRowsDoNotMatchTheHeader) {
    const int w = 10, h = 20;
    const std::vector<std::uint8_t> samples = noise(static_cast<std::size_t>(w) * h, 6);
    PixmapView whole = view(w, h, 1, samples.data());
    struct Wrong {
        const char *what;
        int declaredHeight;
        int failAt;
    };
    for (const Wrong &wrong : {Wrong{"fails midway", h, 8}, Wrong{"too few rows", h + 5, -1},
                               Wrong{"too many rows", h - 5, -1}}) {
        SCOPED_TRACE(wrong.what);
        Slices slices(whole, 4, wrong.failAt);
        PixmapView shape = whole;
        shape.h = wrong.declaredHeight;
        tt::platform::Result<void> result;
        const fs::path file = publish(
            "bad.png", [&](OutputFile &out) { return PngStreamWriter::encode(shape, slices, out); },
            &result);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, tt::platform::ErrorKind::Refused);
        EXPECT_TRUE(file.empty());
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
