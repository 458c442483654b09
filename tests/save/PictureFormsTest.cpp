// The form a saved image takes: which PNG colour type, and that its pixels are the PDF's.
// Real engine, real files, decoded again by Qt.
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <functional>
#include <string>

#include "SaveTestSupport.h"
#include "platform/RunControl.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"
#include "support/PdfBuilder.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace tt::save {
namespace {

using test::PdfBuilder;

// Builds a one-image PDF, saves it through SaveRun and checks the written file against a table of
// expected pixels. The GrayPng cases read the raw PNG header for the colour type and the first row
// for its gray or red values. The Alpha cases save the same image without and with job.alpha and
// compare both pixels and file counts. Output names contain the image's object number, so the
// order in which objects are added to the PDF matters.
struct GrayCase {
    const char *name;
    PdfBuilder::ImageParams spec;
    // 0 is grayscale and 2 is truecolour without alpha, as the PNG standard numbers them.
    int colourType; // of the PNG written
    // The gray value expected at pixel (x, 0), or for RGB its red.
    std::vector<int> firstRow;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GrayCase.
void PrintTo(const GrayCase &c, std::ostream *os) {
    *os << c.name;
}

class GrayPng : public ::testing::TestWithParam<GrayCase> {};

TEST_P(GrayPng, GrayAndOneBitImagesAreWrittenAsGrayWithTheirOwnValues) {
    const GrayCase &c = GetParam();
    test::TempDir dir{"tt-graypng"};
    std::filesystem::create_directories(dir / "out");
    PdfBuilder pdf;
    // Added before the page so that it becomes object 3, after the catalog and the page tree; the
    // file name read back below relies on that number.
    const int image = pdf.addImage(c.spec);
    pdf.addPage(PdfBuilder::drawImage("I", 0, 0, 10, 10), {.xobjects = {{"I", image}}});
    pdf.write(dir / "doc.pdf");

    EnginePictureSource source;
    platform::RunControl control;
    SaveJob job;
    job.pdfs = {dir / "doc.pdf"};
    job.destination = dir / "out";
    job.selection = PictureSelection::Images;
    ASSERT_EQ(SaveRun(job, source, control).run().picturesWritten, 1);

    const std::filesystem::path png = dir / "out" / "doc-image-0003.png";
    const test::PngParts parts = test::splitPng(test::readFile(png));
    ASSERT_EQ(parts.ihdr.size(), 13u);
    // IHDR holds the size in bytes 0 to 7, the bit depth in byte 8 and the colour type in byte 9.
    // The inner cast keeps a signed char from turning negative.
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(parts.ihdr[9])), c.colourType);
    const QImage decoded = test::decodeWithQt(png);
    ASSERT_EQ(decoded.width(), c.spec.width);
    for (std::size_t x = 0; x < c.firstRow.size(); ++x)
        EXPECT_EQ(qRed(decoded.pixel(static_cast<int>(x), 0)), c.firstRow[x]) << x;
}

// Each expected row follows from the samples. 0xA5 is 10100101, so DeviceGray gives 255, 0, 255,
// 0, 0, 255, 0, 255, and /Decode [1 0] swaps the two values. 16-bit channels keep their high byte:
// 0x1001 becomes 0x10. The indexed samples 1, 0 pick 445566, then 112233. Samples with a zero byte
// need an explicit length, or the string would end there.
INSTANTIATE_TEST_SUITE_P(
    SaveRun, GrayPng,
    ::testing::Values(
        GrayCase{
            "8-bit gray",
            {.width = 4, .height = 1, .colorSpace = "/DeviceGray", .samples = "\x01\x50\xA0\xFE"},
            0,
            {1, 0x50, 0xA0, 0xFE}},
        GrayCase{"1-bit gray",
                 {.width = 8,
                  .height = 1,
                  .colorSpace = "/DeviceGray",
                  .bitsPerComponent = 1,
                  .samples = "\xA5"},
                 0,
                 {255, 0, 255, 0, 0, 255, 0, 255}},
        GrayCase{"1-bit gray inverted by /Decode",
                 {.width = 8,
                  .height = 1,
                  .colorSpace = "/DeviceGray",
                  .bitsPerComponent = 1,
                  .samples = "\xA5",
                  .decode = "[1 0]"},
                 0,
                 {0, 255, 0, 255, 255, 0, 255, 0}},
        // Opaque colour goes out without alpha, as RGB.
        GrayCase{"RGB stays colour",
                 {.width = 2, .height = 1, .samples = "\x10\x20\x30\x40\x50\x60"},
                 2,
                 {0x10, 0x40}},
        GrayCase{"16-bit RGB",
                 {.width = 2,
                  .height = 1,
                  .bitsPerComponent = 16,
                  .samples = std::string("\x10\x01\x20\x02\x30\x03\x40\x04\x50\x05\x60\x06", 12)},
                 2,
                 {0x10, 0x40}},
        GrayCase{"indexed",
                 {.width = 2,
                  .height = 1,
                  .colorSpace = "[/Indexed /DeviceRGB 1 <11223344 5566>]",
                  .samples = std::string("\x01\x00", 2)},
                 2,
                 {0x44, 0x11}},
        // Grays told in RGB or CMYK (here white) go out as gray.
        GrayCase{"RGB of grays",
                 {.width = 3, .height = 1, .samples = "\x10\x10\x10\x80\x80\x80\xF0\xF0\xF0"},
                 0,
                 {0x10, 0x80, 0xF0}},
        GrayCase{
            "CMYK",
            {.width = 1, .height = 1, .colorSpace = "/DeviceCMYK", .samples = std::string(4, '\0')},
            0,
            {0xFF}}));

} // namespace
} // namespace tt::save

namespace tt::save {
namespace {

using test::PdfBuilder;

struct AlphaCase {
    // The name also steers the test: one containing "key" is taken to have no separate mask
    // stream.
    const char *name;
    // Adds the masked image (2x1 pixels) to pdf and returns its object number.
    std::function<int(PdfBuilder &)> add;
    imaging::OutputFormat format;
    // Expected straight RGBA of the two pixels, with and without --alpha.
    std::array<QRgb, 2> withAlpha;
    std::array<QRgb, 2> without;
    // Allowed difference for each of red, green and blue; alpha has its own fixed limit of 1 in
    // expectPixels, so a loose JPEG case stays strict there.
    int tolerance;
};

void PrintTo(const AlphaCase &c, std::ostream *os) {
    *os << c.name;
}

class Alpha : public ::testing::TestWithParam<AlphaCase> {
protected:
    // The files written and the first picture of the image object's name.
    std::vector<std::string> save(bool alpha, QImage &picture) {
        const AlphaCase &c = GetParam();
        // A new folder for each call, so the listing returned holds the files of this run alone.
        test::TempDir dir{"tt-alpha"};
        std::filesystem::create_directories(dir / "out");
        PdfBuilder pdf;
        // The case adds its mask, if it has one, before the image, so the image is object 4 with a
        // mask stream and object 3 without.
        const int image = c.add(pdf);
        pdf.addPage(PdfBuilder::drawImage("I", 0, 0, 20, 10), {.xobjects = {{"I", image}}});
        pdf.write(dir / "doc.pdf");
        EnginePictureSource source;
        platform::RunControl control;
        SaveJob job;
        job.pdfs = {dir / "doc.pdf"};
        job.destination = dir / "out";
        job.selection = PictureSelection::Images;
        job.format = c.format;
        job.alpha = alpha;
        // The outcome isn't checked here: if no file was written, picture is null with width 0 and
        // expectPixels fails on the width.
        SaveRun(job, source, control).run();
        const std::string name = "doc-image-" + std::string(image < 10 ? "000" : "00") +
                                 std::to_string(image) + "." +
                                 std::string(imaging::extensionOf(c.format));
        picture = QImage(QString::fromStdString((dir / "out" / name).string()))
                      .convertToFormat(QImage::Format_ARGB32);
        return test::folderEntries(dir / "out");
    }
};

void expectPixels(const QImage &picture, const std::array<QRgb, 2> &want, int tolerance) {
    ASSERT_EQ(picture.width(), 2);
    for (int x = 0; x < 2; ++x) {
        const QRgb got = picture.pixel(x, 0);
        // A fully transparent pixel has no meaningful colour, so whatever red, green and blue the
        // file keeps there is accepted.
        if (qAlpha(want[x]) == 0) {
            EXPECT_EQ(qAlpha(got), 0) << "pixel " << x;
            continue;
        }
        EXPECT_NEAR(qRed(got), qRed(want[x]), tolerance) << "pixel " << x;
        EXPECT_NEAR(qGreen(got), qGreen(want[x]), tolerance) << "pixel " << x;
        EXPECT_NEAR(qBlue(got), qBlue(want[x]), tolerance) << "pixel " << x;
        EXPECT_NEAR(qAlpha(got), qAlpha(want[x]), 1) << "pixel " << x;
    }
}

TEST_P(Alpha, TheMaskBecomesTransparencyOnlyWhenAskedAndIsThenNotSavedAlone) {
    const AlphaCase &c = GetParam();
    QImage picture;
    const std::vector<std::string> plain = save(false, picture);
    expectPixels(picture, c.without, c.tolerance);
    const std::vector<std::string> masked = save(true, picture);
    expectPixels(picture, c.withAlpha, c.tolerance);
    // A mask stream is one picture fewer once it is the alpha.
    const bool maskStream = std::string(c.name).find("key") == std::string::npos;
    // With a mask stream the plain run writes two files, image and mask, and the masked run one: 1
    // + 1 == 2. A colour key is an entry of the image itself, so both runs write one.
    EXPECT_EQ(masked.size() + (maskStream ? 1 : 0), plain.size());
}

// Stored colours of a soft-masked image blended with a white /Matte: black at half alpha is
// stored as mid gray, and shows as black again; opaque red stays red.
int softMaskWithMatte(PdfBuilder &pdf) {
    // The mask goes in first because the image refers to it by object number. Its samples are the
    // alphas 128 and 255.
    const int mask = pdf.addImage({.width = 2,
                                   .height = 1,
                                   .colorSpace = "/DeviceGray",
                                   .samples = "\x80\xFF",
                                   .extraEntries = "/Matte [1 1 1]"});
    // Undoing the matte gives matte + (stored - matte) / alpha: for the first pixel 255 + (127 -
    // 255) / (128 / 255) = 0, black. At alpha 255 the stored colour is already the real one.
    return pdf.addImage({.width = 2,
                         .height = 1,
                         .samples = std::string("\x7F\x7F\x7F\xFF\x01\x01", 6),
                         .softMask = mask});
}

// A stencil /Mask: its first sample (0) shows the pixel, the second (1) masks it out.
int stencilMask(PdfBuilder &pdf) {
    // 0x40 is 01000000, and its two highest bits are the samples 0 and 1.
    const int mask = pdf.addStencilMask(2, 1, "\x40");
    return pdf.addImage(
        {.width = 2, .height = 1, .samples = "\x10\x20\x30\xC0\xB0\xA0", .mask = mask});
}

// A colour key: channels all within 0..10 are transparent.
int colourKey(PdfBuilder &pdf) {
    // 5, 5, 5 lies within the ranges, so the first pixel is keyed out; C0 B0 A0 lies outside and
    // stays opaque.
    return pdf.addImage({.width = 2,
                         .height = 1,
                         .samples = "\x05\x05\x05\xC0\xB0\xA0",
                         .extraEntries = "/Mask [0 10 0 10 0 10]"});
}

// The matte is undone even without alpha, so the first pixel is then opaque black. JPEG has no
// alpha, so with the option the half-transparent black is laid over white: 255 * (1 - 128 / 255) =
// 127. The keyed pixel is expected white in the BMP in both runs. Stencil and key cases must match
// exactly.
INSTANTIATE_TEST_SUITE_P(
    SaveRun, Alpha,
    ::testing::Values(AlphaCase{"soft mask with matte, PNG",
                                softMaskWithMatte,
                                imaging::OutputFormat::Png,
                                {qRgba(0, 0, 0, 128), qRgba(255, 1, 1, 255)},
                                {qRgba(0, 0, 0, 255), qRgba(255, 1, 1, 255)},
                                3},
                      AlphaCase{"soft mask with matte, JPEG over white",
                                softMaskWithMatte,
                                imaging::OutputFormat::Jpeg,
                                {qRgba(127, 127, 127, 255), qRgba(255, 1, 1, 255)},
                                {qRgba(0, 0, 0, 255), qRgba(255, 1, 1, 255)},
                                12},
                      AlphaCase{"stencil mask, PNG",
                                stencilMask,
                                imaging::OutputFormat::Png,
                                {qRgba(0x10, 0x20, 0x30, 255), qRgba(0, 0, 0, 0)},
                                {qRgba(0x10, 0x20, 0x30, 255), qRgba(0xC0, 0xB0, 0xA0, 255)},
                                0},
                      AlphaCase{"stencil mask, GIF",
                                stencilMask,
                                imaging::OutputFormat::Gif,
                                {qRgba(0x10, 0x20, 0x30, 255), qRgba(0, 0, 0, 0)},
                                {qRgba(0x10, 0x20, 0x30, 255), qRgba(0xC0, 0xB0, 0xA0, 255)},
                                0},
                      AlphaCase{"colour key, BMP over white",
                                colourKey,
                                imaging::OutputFormat::Bmp,
                                {qRgba(255, 255, 255, 255), qRgba(0xC0, 0xB0, 0xA0, 255)},
                                {qRgba(255, 255, 255, 255), qRgba(0xC0, 0xB0, 0xA0, 255)},
                                0}));

} // namespace
} // namespace tt::save
