/*
 * Pins down how a picture becomes a square thumbnail with a one-pixel black frame, and which files
 * the list accepts. Most pictures are built from bytes or flat colours, then either go to
 * make_thumbnail directly or are written to a per-test temporary folder and read back by path. The
 * tests check the frame through expectFrame and probe the inside themselves, since the stretched
 * picture and the white mask show only there. The last test drives the list itself and looks at
 * its count after good and bad files.
 */
#include "extraction/ui/ThumbnailList.h"
#include "extraction/PDFMgmtcls.h"
#include "support/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;
using tt::extraction::CPDFMgmtcls;
using tt::extraction::ThumbnailList;
using tt::imaging::PixmapView;

namespace {

constexpr int kSize = ThumbnailList::kSize;

// Every frame pixel is opaque black.
void expectFrame(const QImage &thumbnail) {
    for (int i = 0; i < kSize; ++i) {
        // One point on each side per step, so the corners are checked twice. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        for (QPoint p : {QPoint(i, 0), QPoint(i, kSize - 1), QPoint(0, i), QPoint(kSize - 1, i)})
            ASSERT_EQ(thumbnail.pixel(p), 0xFF000000u) << p.x() << "," << p.y();
    }
}

QImage filled(int width, int height, QRgb colour) {
    // ARGB32 keeps colour and alpha unmultiplied, so a half-transparent source reaches the code
    // under test exactly as given.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The view borrows the samples: the vector must outlive it and hold at least w * h * n bytes.
PixmapView view(int w, int h, int n, const std::vector<std::uint8_t> &samples,
                std::string colorspace = {}) {
    PixmapView pixmap;
    pixmap.w = w;
    pixmap.h = h;
    pixmap.n = n;
    // Rows are packed without padding, so a 3000 pixel row of 4 channels is 12000 bytes.
    pixmap.stride = static_cast<std::int64_t>(w) * n;
    pixmap.colorspace = std::move(colorspace);
    pixmap.samples = samples.data();
    return pixmap;
}

class ThumbnailListTest : public ::testing::Test {
protected:
    tt::test::TempDir dir{"tt-thumbs"};
};

TEST_F(ThumbnailListTest, OnePixelPngBecomesFramedSquare) {
    std::vector<std::uint8_t> red = {200, 30, 40, 255};
    ASSERT_EQ(CPDFMgmtcls::write_png(view(1, 1, 4, red, "DeviceRGB"), dir / "tmp.png", true), 0);

    const QImage thumbnail = ThumbnailList::make_thumbnail(dir / "tmp.png");
    ASSERT_EQ(thumbnail.size(), QSize(kSize, kSize));
    expectFrame(thumbnail);
    // With a single source colour, scaling has nothing to blend, so the inside can be compared
    // exactly.
    for (int y = 1; y < kSize - 1; ++y)
        for (int x = 1; x < kSize - 1; ++x)
            ASSERT_EQ(thumbnail.pixel(x, y), qRgba(200, 30, 40, 255)) << x << "," << y;
}

TEST_F(ThumbnailListTest, PicturesAreStretchedToTheSquare) {
    // A wide picture, left half blue, right half green: both halves fill the height.
    QImage wide = filled(400, 50, qRgb(0, 0, 255));
    for (int y = 0; y < 50; ++y)
        for (int x = 200; x < 400; ++x)
            wide.setPixel(x, y, qRgb(0, 160, 0));
    const QImage thumbnail = ThumbnailList::make_thumbnail(wide);
    ASSERT_EQ(thumbnail.size(), QSize(kSize, kSize));
    expectFrame(thumbnail);
    // Had the 8:1 shape been kept, the picture would fill only an eighth of the height, and the
    // probes near the top and bottom would miss it. All three stay clear of the colour edge in the
    // middle.
    EXPECT_EQ(thumbnail.pixel(40, 10), qRgb(0, 0, 255));
    EXPECT_EQ(thumbnail.pixel(40, 190), qRgb(0, 0, 255));
    EXPECT_EQ(thumbnail.pixel(160, 100), qRgb(0, 160, 0));

    // A large scan goes the same way.
    const QImage scan = ThumbnailList::make_thumbnail(filled(5000, 3000, qRgb(90, 90, 90)));
    EXPECT_EQ(scan.pixel(100, 100), qRgb(90, 90, 90));
    expectFrame(scan);
}

// A large picture file is read scaled down: its thumbnail is the one of the whole picture in
// memory, within the rounding of the two scalings.
TEST_F(ThumbnailListTest, LargePictureFileIsReadScaledToTheSameThumbnail) {
    constexpr int w = 3000, h = 2200;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = samples.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            // Both ramps stay within a byte: x = 1500 gives 127 and the last column, 2999, gives
            // 254.
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = x < w / 2 ? 40 : 220;
            p[3] = 255;
        }
    ASSERT_EQ(CPDFMgmtcls::write_png(view(w, h, 4, samples, "DeviceRGB"), dir / "tmp.png", true),
              0);
    // Wraps the samples without copying them, so they must stay alive and unchanged while this
    // image is used.
    QImage whole(samples.data(), w, h, w * 4, QImage::Format_RGBA8888);

    const QImage fromFile = ThumbnailList::make_thumbnail(dir / "tmp.png");
    const QImage fromMemory = ThumbnailList::make_thumbnail(whole);
    ASSERT_EQ(fromFile.size(), QSize(kSize, kSize));
    expectFrame(fromFile);
    // Largest difference in any one colour channel; the seven columns around the middle are left
    // out.
    int worst = 0;
    for (int y = 1; y < kSize - 1; ++y)
        for (int x = 1; x < kSize - 1; ++x) {
            const QRgb a = fromFile.pixel(x, y), b = fromMemory.pixel(x, y);
            // Away from the sharp edge in the middle, the colours agree closely.
            if (std::abs(x - kSize / 2) > 3)
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 3);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// Colours are 0xAARRGGBB.
struct MaskCase {
    const char *name;
    QRgb source;
    QRgb expected;
};

class ThumbnailMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ThumbnailMaskTest, WhiteIsTheMaskColour) {
    const QImage thumbnail = ThumbnailList::make_thumbnail(filled(3, 3, GetParam().source));
    EXPECT_EQ(thumbnail.pixel(100, 100), GetParam().expected);
    expectFrame(thumbnail);
}

// A masked pixel is white with alpha 0. Black at alpha 128 over white leaves 255 - 128 = 127,
// hence 0x7F in each channel.
INSTANTIATE_TEST_SUITE_P(
    Thumbnails, ThumbnailMaskTest,
    ::testing::Values(MaskCase{"White", 0xFFFFFFFF, 0x00FFFFFF},
                      // Unpainted page background: laid over white, so masked as well.
                      MaskCase{"Transparent", 0x00000000, 0x00FFFFFF},
                      MaskCase{"NearWhiteStays", 0xFFFEFFFF, 0xFFFEFFFF},
                      MaskCase{"HalfTransparentBlackTurnsGray", 0x80000000, 0xFF7F7F7F},
                      MaskCase{"Black", 0xFF000000, 0xFF000000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThumbnailListTest, UnreadableFilesGiveNothing) {
    std::vector<std::uint8_t> five(5 * 4, 0x40);
    ASSERT_EQ(CPDFMgmtcls::write_pam(view(2, 2, 5, five), dir / "tmp.png", false), 0);
    tt::test::writeFile(dir / "junk.png", "not a picture");

    ThumbnailList list;
    list.add_thumbnail(dir / "tmp.png"); // PAM content under the scratch name
    list.add_thumbnail(dir / "junk.png");
    list.add_thumbnail(dir / "missing.png");
    EXPECT_EQ(list.imageCount(), 0);

    std::vector<std::uint8_t> gray = {10, 20, 30, 40};
    // The same path now holds a real PNG, so its earlier refusal came from the content and must
    // not be remembered.
    ASSERT_EQ(CPDFMgmtcls::write_png(view(2, 2, 1, gray), dir / "tmp.png", true), 0);
    list.add_thumbnail(dir / "tmp.png");
    // Stops here on a wrong count, before image(0) is asked for.
    ASSERT_EQ(list.imageCount(), 1);
    EXPECT_EQ(list.image(0).size(), QSize(kSize, kSize));
    list.clear_thumbnails();
    EXPECT_EQ(list.imageCount(), 0);
}

} // namespace
