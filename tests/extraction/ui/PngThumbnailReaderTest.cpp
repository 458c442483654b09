#include "extraction/ui/PngThumbnailReader.h"
#include "extraction/PDFMgmtcls.h"
#include "extraction/ui/ThumbnailList.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using tt::extraction::CPDFMgmtcls;
using tt::extraction::PngThumbnailReader;
using tt::extraction::ThumbnailList;
using tt::imaging::PixmapView;

namespace {

constexpr int kSize = ThumbnailList::kSize;

// A picture with something in every part: gradients across and down, a sharp edge in the
// middle, and (with alpha) transparency from none at the top left to full at the bottom right.
std::vector<std::uint8_t> samplesOf(int w, int h, int n) {
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(w) * h * n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = samples.data() + (static_cast<std::size_t>(y) * w + x) * n;
            const auto r = static_cast<std::uint8_t>(x * 255 / w);
            const auto g = static_cast<std::uint8_t>(y * 255 / h);
            const std::uint8_t b = x < w / 2 ? 40 : 220;
            const auto a = static_cast<std::uint8_t>(255 - (x + y) * 255 / (w + h));
            switch (n) {
            case 1:
                p[0] = r;
                break;
            case 2:
                p[0] = g, p[1] = a;
                break;
            default:
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
                break;
            }
        }
    return samples;
}

QImage inMemory(const std::vector<std::uint8_t> &samples, int w, int h, int n, bool alpha) {
    if (n == 1)
        return QImage(samples.data(), w, h, w, QImage::Format_Grayscale8).copy();
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = samples.data() + (static_cast<std::size_t>(y) * w + x) * n;
            image.setPixel(x, y,
                           n == 2 ? qRgba(p[0], p[0], p[0], alpha ? p[1] : 255)
                                  : qRgba(p[0], p[1], p[2], alpha ? p[3] : 255));
        }
    return image;
}

QByteArray contents(const fs::path &file) {
    QFile input(QString::fromStdString(file.string()));
    EXPECT_TRUE(input.open(QIODevice::ReadOnly));
    return input.readAll();
}

QByteArray savedByQt(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

// The largest difference of red, green or blue between the two, away from the sharp edge in
// the middle (where the two scalings may round a pixel to either side). A masked pixel is white
// (0x00FFFFFF), so a white one level off the other's is one level apart here too.
int worstDifference(const QImage &a, const QImage &b) {
    int worst = 0;
    for (int y = 1; y < kSize - 1; ++y)
        for (int x = 1; x < kSize - 1; ++x) {
            if (std::abs(x - kSize / 2) <= 3)
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

struct WrittenCase {
    const char *name;
    int w, h, n;
    bool keepAlpha;
};

class PngThumbnailReaderWrittenTest : public ::testing::TestWithParam<WrittenCase> {
protected:
    tt::test::TempDir dir{"tt-pngthumb"};
};

// Every form the engine writes the scratch file in is read straight into the square, and the
// thumbnail is the one the general way makes of the same picture in memory.
TEST_P(PngThumbnailReaderWrittenTest, ScratchFilesAreReadStraightToTheirThumbnail) {
    const WrittenCase &c = GetParam();
    const std::vector<std::uint8_t> samples = samplesOf(c.w, c.h, c.n);
    PixmapView pixmap;
    pixmap.w = c.w;
    pixmap.h = c.h;
    pixmap.n = c.n;
    pixmap.stride = static_cast<std::int64_t>(c.w) * c.n;
    pixmap.colorspace = c.n == 4 ? "DeviceRGB" : "";
    pixmap.samples = samples.data();
    ASSERT_EQ(CPDFMgmtcls::write_png(pixmap, dir / "tmp.png", c.keepAlpha), 0);
    const QByteArray file = contents(dir / "tmp.png");

    const QImage direct = PngThumbnailReader::read(file, kSize);
    ASSERT_FALSE(direct.isNull());
    ASSERT_EQ(direct.size(), QSize(kSize, kSize));
    const QImage viaFile = ThumbnailList::thumbnailOfFile(file);
    const QImage viaMemory =
        ThumbnailList::make_thumbnail(inMemory(samples, c.w, c.h, c.n, c.keepAlpha));
    ASSERT_EQ(viaFile.size(), QSize(kSize, kSize));
    EXPECT_LE(worstDifference(viaFile, viaMemory), 3);
    for (int i = 0; i < kSize; ++i)
        ASSERT_EQ(viaFile.pixel(i, 0), 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(Forms, PngThumbnailReaderWrittenTest,
                         ::testing::Values(WrittenCase{"PageRgba", 612, 792, 4, true},
                                           WrittenCase{"RgbWithoutAlpha", 640, 480, 4, false},
                                           WrittenCase{"Gray", 300, 900, 1, true},
                                           WrittenCase{"GrayWithAlpha", 250, 250, 2, true},
                                           WrittenCase{"ExactlyTheSquare", 200, 200, 4, true},
                                           // Too large to inflate whole: a row at a time.
                                           WrittenCase{"LargeScanStreamed", 3000, 2200, 4, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Pictures written by another encoder, with every filter type and the data split over many
// IDAT chunks, read as the image reader reads them.
TEST(PngThumbnailReaderTest, OtherEncodersFiltersAndChunksReadAlike) {
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        QImage picture =
            inMemory(samplesOf(700, 500, 4), 700, 500, 4, true).convertToFormat(format);
        const QByteArray file = savedByQt(picture);
        const QImage direct = PngThumbnailReader::read(file, kSize);
        ASSERT_FALSE(direct.isNull()) << format;
        EXPECT_LE(worstDifference(ThumbnailList::thumbnailOfFile(file),
                                  ThumbnailList::make_thumbnail(picture)),
                  3)
            << format;
    }
}

// White stays exactly white after averaging, so the list's mask colour still applies, and a
// transparent page is white.
TEST(PngThumbnailReaderTest, WhiteAndTransparentAverageToExactWhite) {
    for (const QRgb colour : {qRgba(255, 255, 255, 255), qRgba(0, 0, 0, 0)}) {
        QImage picture(613, 791, QImage::Format_ARGB32);
        picture.fill(colour);
        const QImage direct = PngThumbnailReader::read(savedByQt(picture), kSize);
        ASSERT_FALSE(direct.isNull());
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(direct.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
}

// Every chunk's checksum made right again, so that changed bytes reach the decoder.
QByteArray withChecksums(QByteArray file) {
    auto *bytes = reinterpret_cast<unsigned char *>(file.data());
    qsizetype at = 8;
    while (file.size() - at >= 12) {
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) |
                                     (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (length > static_cast<std::uint64_t>(file.size() - at - 12))
            break;
        const uLong crc = crc32(0, bytes + at + 4, 4 + length);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return file;
}

// What the reader leaves to the image reader: null, and the thumbnail made the general way.
TEST(PngThumbnailReaderTest, OtherPicturesAreLeftToTheImageReader) {
    const QImage rgb = inMemory(samplesOf(300, 300, 4), 300, 300, 4, false);
    const QByteArray good = savedByQt(rgb);
    ASSERT_FALSE(PngThumbnailReader::read(good, kSize).isNull());

    QByteArray cut = good.left(good.size() - 40);
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    QByteArray longChunk = good;
    longChunk[33] = static_cast<char>(0x7F); // the length of the chunk after IHDR
    // A height of 2^31 - 1 rows over the data of 300: nothing is made for rows never read.
    QByteArray tall = good;
    tall.replace(20, 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
    tall = withChecksums(tall);
    const struct {
        const char *name;
        QByteArray file;
        bool thumbnail; // the image reader still makes one
    } cases[] = {
        {"palette", savedByQt(rgb.convertToFormat(QImage::Format_Indexed8)), true},
        {"sixteen bits", savedByQt(rgb.convertToFormat(QImage::Format_RGBA64)), true},
        {"smaller than the square", savedByQt(rgb.copy(0, 0, 100, 300)), true},
        {"cut short", cut, false},
        {"a flipped byte", flipped, false},
        {"a chunk longer than the file", longChunk, false},
        {"more rows than its data", tall, false},
        {"not a PNG", QByteArray("GIF89a not a png at all"), false},
        {"empty", QByteArray(), false},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(PngThumbnailReader::read(c.file, kSize).isNull()) << c.name;
        EXPECT_EQ(!ThumbnailList::thumbnailOfFile(c.file).isNull(), c.thumbnail) << c.name;
    }
}

// Damaged files from a fixed seed: bytes changed (header fields and compressed data among
// them, with checksums made right again or not), cut. Each gives a square or nothing; the
// sanitizer builds catch a read or write out of bounds.
TEST(PngThumbnailReaderTest, DamagedFilesGiveASquareOrNothing) {
    const QByteArray good = savedByQt(inMemory(samplesOf(400, 260, 4), 400, 260, 4, true));
    std::mt19937 random(20270101);
    for (int round = 0; round < 400; ++round) {
        QByteArray file = good;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Half of the changes fall on the signature and the header.
            const auto span = static_cast<unsigned>(i % 2 ? file.size() : 33);
            file[static_cast<int>(random() % span)] = static_cast<char>(random());
        }
        if (round % 2 == 0)
            file = withChecksums(file);
        if (round % 3 == 0)
            file.truncate(static_cast<int>(random() % static_cast<unsigned>(file.size())));
        const QImage direct = PngThumbnailReader::read(file, kSize);
        if (!direct.isNull()) {
            ASSERT_EQ(direct.size(), QSize(kSize, kSize)) << round;
        }
    }
}

} // namespace
