// Every encoder's output decoded again by an independent decoder (Qt's image readers) and
// compared with the source pixels laid over white.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "SaveTestSupport.h"
#include "save/PictureWriter.h"
#include "support/TempDir.h"

namespace tt::save {

using imaging::extensionOf;
using imaging::OutputFormat;
namespace {

using test::OwnedPixmap;
using Kind = extraction::ExtractedPicture::Kind;

// The picture gets a view of the pixmap, so the OwnedPixmap must stay alive until the write is
// over. The default number 7 shows up as 0007 in the written file's name.
extraction::ExtractedPicture pictureOf(const OwnedPixmap &pixmap, Kind kind = Kind::Image,
                                       int number = 7) {
    extraction::ExtractedPicture picture;
    picture.kind = kind;
    picture.number = number;
    picture.pixmap = pixmap.view();
    return picture;
}

// One picture in one format, with the largest mean and single difference allowed against the
// source. Two zeros demand an exact match.
struct RoundTripCase {
    const char *name;
    OutputFormat format;
    // A function rather than a pixmap, so that the samples are made when the test runs and not
    // when the cases are registered.
    std::function<OwnedPixmap()> make;
    double maxMean;
    int maxDifference;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const RoundTripCase &c, std::ostream *os) {
    *os << c.name;
}

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EncoderRoundTrip, DecodesToTheSourceOverWhite) {
    const RoundTripCase &c = GetParam();
    test::TempDir dir("tt-encoder");
    OwnedPixmap pixmap = c.make();
    PictureWriter writer(dir.path(), "doc.pdf", c.format);
    std::filesystem::path written;
    platform::Result<void> result = writer.write(pictureOf(pixmap), &written);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(written.filename().string(), "doc-image-0007." + std::string(extensionOf(c.format)));
    // Only the picture: no temporary file stays behind.
    EXPECT_EQ(test::folderEntries(dir.path()).size(), 1u);

    QImage decoded(QString::fromStdString(written.string()));
    ASSERT_FALSE(decoded.isNull()) << "not decodable: " << written;
    ASSERT_EQ(decoded.width(), pixmap.w);
    ASSERT_EQ(decoded.height(), pixmap.h);
    test::PixelDifference d = test::compareOverWhite(decoded, pixmap);
    EXPECT_LE(d.mean, c.maxMean);
    EXPECT_LE(d.max, c.maxDifference);
}

OwnedPixmap rgba(int w, int h, bool transparent, int padding = 0) {
    return test::makeRgbaPixmap(w, h, transparent, padding);
}

// The BMP widths are picked for their row padding. At 3 bytes a pixel, widths 1, 3 and 5 give rows
// of 3, 9 and 15 bytes, padded to 4, 12 and 16, while 64 gives 192 and needs none. The last
// argument turns the case's name into the test's name, so names must be unique and hold letters
// and digits only.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncoderRoundTrip,
    ::testing::Values(
        // BMP is lossless: every pixel exact, whatever the row padding.
        RoundTripCase{"BmpRgba", OutputFormat::Bmp, [] { return rgba(64, 48, false); }, 0, 0},
        RoundTripCase{"BmpAlphaOverWhite", OutputFormat::Bmp, [] { return rgba(64, 48, true); }, 0,
                      0},
        RoundTripCase{"BmpWidth1", OutputFormat::Bmp, [] { return rgba(1, 5, false); }, 0, 0},
        RoundTripCase{"BmpWidth3", OutputFormat::Bmp, [] { return rgba(3, 4, true); }, 0, 0},
        RoundTripCase{"BmpWidth5Strided", OutputFormat::Bmp, [] { return rgba(5, 7, true, 12); }, 0,
                      0},
        RoundTripCase{"BmpPackedStrideZero", OutputFormat::Bmp,
                      [] {
                          OwnedPixmap p = rgba(5, 3, true);
                          // A stride of 0 stands for packed rows, here 5 pixels of 4 bytes, so 20
                          // bytes. The samples were made without padding, so only the stated
                          // stride changes.
                          p.stride = 0;
                          return p;
                      },
                      0, 0},
        RoundTripCase{"BmpGray", OutputFormat::Bmp,
                      [] { return test::makeGrayPixmap(9, 6, false); }, 0, 0},
        RoundTripCase{"BmpGrayAlpha", OutputFormat::Bmp,
                      [] { return test::makeGrayPixmap(9, 6, true); }, 0, 0},
        // JPEG at quality 92, full-resolution chroma: a few levels off at the hard edges of the
        // pattern. A lost white background or swapped channels is far above these bounds.
        RoundTripCase{"JpegRgba", OutputFormat::Jpeg, [] { return rgba(64, 48, false); }, 1.5, 12},
        RoundTripCase{"JpegAlphaOverWhite", OutputFormat::Jpeg, [] { return rgba(64, 48, true); },
                      1.5, 12},
        RoundTripCase{"JpegOnePixel", OutputFormat::Jpeg, [] { return rgba(1, 1, false); }, 3, 6},
        RoundTripCase{"JpegStrided", OutputFormat::Jpeg, [] { return rgba(33, 17, true, 8); }, 2,
                      16},
        RoundTripCase{"JpegGray", OutputFormat::Jpeg,
                      [] { return test::makeGrayPixmap(40, 30, false); }, 1, 4},
        RoundTripCase{"JpegGrayAlpha", OutputFormat::Jpeg,
                      [] { return test::makeGrayPixmap(40, 30, true); }, 1.5, 16},
        // GIF: at most 256 colours, dithered; transparency checked apart below.
        RoundTripCase{"GifRgba", OutputFormat::Gif, [] { return rgba(64, 48, false); }, 5, 32},
        RoundTripCase{"GifAlpha", OutputFormat::Gif, [] { return rgba(64, 48, true); }, 5, 32},
        RoundTripCase{"GifOnePixel", OutputFormat::Gif, [] { return rgba(1, 1, false); }, 1, 2},
        RoundTripCase{"GifGray", OutputFormat::Gif,
                      [] { return test::makeGrayPixmap(40, 30, false); }, 1, 4},
        RoundTripCase{"GifGrayAlpha", OutputFormat::Gif,
                      [] { return test::makeGrayPixmap(40, 30, true); }, 1, 4}),
    [](const auto &info) { return std::string(info.param.name); });

// PNG keeps the samples as the engine's writer stores them, alpha included: exact.
TEST(PngEncoder, KeepsEverySampleAndAlpha) {
    test::TempDir dir("tt-png");
    struct Case {
        const char *name;
        OwnedPixmap pixmap;
    } cases[] = {{"rgba", rgba(33, 17, true, 8)},
                 {"gray", test::makeGrayPixmap(9, 6, false)},
                 {"grayAlpha", test::makeGrayPixmap(9, 6, true)}};
    for (const Case &c : cases) {
        std::filesystem::path written;
        platform::Result<void> result =
            PictureWriter(dir.path(), std::string(c.name) + ".pdf", OutputFormat::Png)
                .write(pictureOf(c.pixmap), &written);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
        QImage image =
            QImage(QString::fromStdString(written.string())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.width(), c.pixmap.w) << c.name;
        int wrong = 0;
        for (int y = 0; y < c.pixmap.h; ++y)
            for (int x = 0; x < c.pixmap.w; ++x) {
                const std::uint8_t *p =
                    c.pixmap.samples.data() + y * c.pixmap.rowStride() + x * c.pixmap.n;
                QRgb got = image.pixel(x, y);
                int r = p[0], g = c.pixmap.n == 4 ? p[1] : p[0], b = c.pixmap.n == 4 ? p[2] : p[0];
                wrong += qRed(got) != r || qGreen(got) != g || qBlue(got) != b ||
                         qAlpha(got) != c.pixmap.alpha(x, y);
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
    EXPECT_EQ(test::folderEntries(dir.path()).size(), 3u);
}

// GIF transparency is all or nothing. A pixel with alpha 0 must come back see-through, and one
// with alpha 1 or 128 must come back opaque.
TEST(GifEncoder, FullyTransparentPixelsAndOnlyThoseAreSeeThrough) {
    test::TempDir dir("tt-gif");
    for (bool gray : {false, true}) {
        OwnedPixmap pixmap = gray ? test::makeGrayPixmap(40, 32, true) : rgba(40, 32, true);
        std::filesystem::path written;
        ASSERT_TRUE(PictureWriter(dir.path(), "t.pdf", OutputFormat::Gif)
                        .write(pictureOf(pixmap), &written)
                        .ok());
        QImage image =
            QImage(QString::fromStdString(written.string())).convertToFormat(QImage::Format_ARGB32);
        int wrong = 0;
        for (int y = 0; y < pixmap.h; ++y)
            for (int x = 0; x < pixmap.w; ++x)
                wrong += (qAlpha(image.pixel(x, y)) == 0) != (pixmap.alpha(x, y) == 0);
        EXPECT_EQ(wrong, 0) << (gray ? "gray" : "rgba");
    }
}

TEST(GifEncoder, OpaquePictureHasNoTransparentColour) {
    test::TempDir dir("tt-gif");
    OwnedPixmap pixmap = rgba(16, 16, false);
    std::filesystem::path written;
    ASSERT_TRUE(PictureWriter(dir.path(), "t.pdf", OutputFormat::Gif)
                    .write(pictureOf(pixmap), &written)
                    .ok());
    std::string bytes = test::readFile(written);
    // The transparent colour index came with GIF89a, so the older signature goes with a file that
    // has none.
    EXPECT_EQ(bytes.substr(0, 6), "GIF87a");
    EXPECT_FALSE(QImage(QString::fromStdString(written.string())).hasAlphaChannel());
}

TEST(BmpEncoder, HeaderRowOrderAndPadding) {
    test::TempDir dir("tt-bmp");
    // 3 pixels of 3 bytes: rows padded from 9 to 12 bytes.
    OwnedPixmap pixmap = rgba(3, 2, false);
    std::filesystem::path written;
    ASSERT_TRUE(PictureWriter(dir.path(), "b.pdf", OutputFormat::Bmp)
                    .write(pictureOf(pixmap), &written)
                    .ok());
    std::string bytes = test::readFile(written);
    // Reads a little-endian number, the byte order of BMP headers. The cast to unsigned char comes
    // first because a plain char of 0x80 or more may be negative and would fill the upper bits
    // with ones.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    // 14 bytes of file header, 40 of info header and two rows of 12 make 78. Asserted, since the
    // lines below index into these bytes.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), bytes.size());
    // Where the pixels start, straight after the two headers: no palette stands between them.
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 3u);
    EXPECT_EQ(u32(22), 2u); // positive: bottom-up
    // Bits per pixel, of which only the low byte is looked at: 3 bytes and no alpha.
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);
    // The first stored row is the pixmap's bottom row, in BGR, then three zero bytes.
    const std::uint8_t *bottom = pixmap.samples.data() + pixmap.stride;
    // With two rows, the bottom one starts one stride into the samples. Red and blue change
    // places, so the first stored byte is the pixmap's third.
    EXPECT_EQ(static_cast<unsigned char>(bytes[54]), bottom[2]);
    EXPECT_EQ(static_cast<unsigned char>(bytes[55]), bottom[1]);
    EXPECT_EQ(static_cast<unsigned char>(bytes[56]), bottom[0]);
    // The row's 9 pixel bytes fill 54 to 62, which leaves 63 to 65 for the padding.
    EXPECT_EQ(bytes.substr(54 + 9, 3), std::string(3, '\0'));
}

TEST(JpegEncoder, GrayStaysGray) {
    test::TempDir dir("tt-jpeg");
    OwnedPixmap pixmap = test::makeGrayPixmap(16, 16, false);
    std::filesystem::path written;
    ASSERT_TRUE(PictureWriter(dir.path(), "g.pdf", OutputFormat::Jpeg)
                    .write(pictureOf(pixmap), &written)
                    .ok());
    // Qt reports this format for a JPEG with a single component; gray written as three equal
    // channels would decode to a colour format.
    EXPECT_EQ(QImage(QString::fromStdString(written.string())).format(), QImage::Format_Grayscale8);
}

TEST(PictureWriter, OriginalJpegBytesAreCopiedUnchanged) {
    test::TempDir dir("tt-passthrough");
    // A real JPEG stream, as a PDF would hold it.
    OwnedPixmap source = rgba(24, 16, false);
    std::filesystem::path original;
    // The encoder under test makes the stream itself, so no sample file is needed.
    ASSERT_TRUE(PictureWriter(dir.path(), "src.pdf", OutputFormat::Jpeg)
                    .write(pictureOf(source), &original)
                    .ok());
    std::string bytes = test::readFile(original);

    // The pixmap differs on purpose: the copy must come from the bytes, not from a re-encode.
    OwnedPixmap other = test::makeGrayPixmap(24, 16, false);
    extraction::ExtractedPicture picture = pictureOf(other, Kind::Image, 12);
    // A span doesn't own its data: the string must outlive the picture and stay unchanged while it
    // is in use.
    picture.originalJpeg =
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());

    std::filesystem::path copied;
    ASSERT_TRUE(
        PictureWriter(dir.path(), "pdf.pdf", OutputFormat::Jpeg).write(picture, &copied).ok());
    // The other stem and number also keep the copy from landing on the file it is compared with.
    EXPECT_EQ(copied.filename(), "pdf-image-0012.jpg");
    EXPECT_EQ(test::readFile(copied), bytes);

    // Other formats encode the pixmap and ignore the original bytes.
    std::filesystem::path bmp;
    ASSERT_TRUE(PictureWriter(dir.path(), "pdf.pdf", OutputFormat::Bmp).write(picture, &bmp).ok());
    // BMP loses nothing, so a difference of 0 from the gray pixmap shows that the pixels came from
    // there and not from the JPEG bytes.
    EXPECT_EQ(test::compareOverWhite(QImage(QString::fromStdString(bmp.string())), other).max, 0);
}

// A pixmap with one thing wrong: a component count that can't be written, an empty side or no
// samples.
struct RefusalCase {
    const char *name;
    int w, h, n;
    bool withSamples;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

// The four pixmaps are crossed with the four formats, 16 tests in all, so a format can't miss a
// check that the others make.
class EncoderRefusal : public ::testing::TestWithParam<std::tuple<RefusalCase, OutputFormat>> {};

TEST_P(EncoderRefusal, RefusesAndLeavesNothing) {
    auto [c, format] = GetParam();
    test::TempDir dir("tt-refuse");
    std::vector<std::uint8_t> samples(64, 0x80);
    extraction::ExtractedPicture picture;
    picture.pixmap.w = c.w;
    picture.pixmap.h = c.h;
    picture.pixmap.n = c.n;
    picture.pixmap.stride = static_cast<std::int64_t>(c.w) * c.n;
    picture.pixmap.samples = c.withSamples ? samples.data() : nullptr;
    platform::Result<void> result = PictureWriter(dir.path(), "r.pdf", format).write(picture);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, platform::ErrorKind::Refused) << result.error().message;
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_TRUE(test::folderEntries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pixmaps, EncoderRefusal,
    ::testing::Combine(::testing::Values(RefusalCase{"ThreeComponents", 2, 2, 3, true},
                                         RefusalCase{"FiveComponents", 2, 2, 5, true},
                                         RefusalCase{"ZeroWidth", 0, 2, 4, true},
                                         RefusalCase{"NoSamples", 2, 2, 4, false}),
                       ::testing::Values(OutputFormat::Png, OutputFormat::Jpeg, OutputFormat::Bmp,
                                         OutputFormat::Gif)),
    [](const auto &info) {
        // The format's extension keeps names unique, as the same pixmap comes up once per format:
        // "ThreeComponents_jpg".
        return std::string(std::get<0>(info.param).name) + "_" +
               std::string(extensionOf(std::get<1>(info.param)));
    });

// Sizes a format can't store are refused before a single sample is read.
TEST(EncoderLimits, OversizedPicturesAreRefused) {
    test::TempDir dir("tt-limits");
    std::uint8_t sample[4] = {0, 0, 0, 255};
    struct Limit {
        OutputFormat format;
        int w, h;
    } limits[] = {{OutputFormat::Jpeg, 65501, 1},
                  {OutputFormat::Gif, 1, 65536},
                  {OutputFormat::Bmp, 40000, 40000}};
    for (const Limit &limit : limits) {
        extraction::ExtractedPicture picture;
        picture.pixmap = {
            0, 0, limit.w, limit.h, 4, static_cast<std::int64_t>(limit.w) * 4, "DeviceRGB", sample};
        platform::Result<void> result =
            PictureWriter(dir.path(), "big.pdf", limit.format).write(picture);
        ASSERT_FALSE(result.ok()) << extensionOf(limit.format);
        EXPECT_EQ(result.error().kind, platform::ErrorKind::Refused) << extensionOf(limit.format);
    }
    EXPECT_TRUE(test::folderEntries(dir.path()).empty());
}

} // namespace
} // namespace tt::save
