// The form a saved image takes: which PNG colour type, and that its pixels are the PDF's.
// Real engine, real files, decoded again by Qt.
#include <gtest/gtest.h>

#include <QImage>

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

struct GrayCase {
    const char *name;
    PdfBuilder::ImageSpec spec;
    int colourType; // of the PNG written
    // The gray value expected at pixel (x, 0), or for RGB its red.
    std::vector<int> firstRow;
};

void PrintTo(const GrayCase &c, std::ostream *os) {
    *os << c.name;
}

class GrayPng : public ::testing::TestWithParam<GrayCase> {};

TEST_P(GrayPng, GrayAndOneBitImagesAreWrittenAsGrayWithTheirOwnValues) {
    const GrayCase &c = GetParam();
    test::TempDir dir{"tt-graypng"};
    std::filesystem::create_directories(dir / "out");
    PdfBuilder pdf;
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
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(parts.ihdr[9])), c.colourType);
    const QImage decoded = test::decodeWithQt(png);
    ASSERT_EQ(decoded.width(), c.spec.width);
    for (std::size_t x = 0; x < c.firstRow.size(); ++x)
        EXPECT_EQ(qRed(decoded.pixel(static_cast<int>(x), 0)), c.firstRow[x]) << x;
}

INSTANTIATE_TEST_SUITE_P(
    SaveRun, GrayPng,
    ::testing::Values(
        GrayCase{"8-bit gray",
                 {.width = 4, .height = 1, .colorSpace = "/DeviceGray",
                  .samples = "\x01\x50\xA0\xFE"},
                 0,
                 {1, 0x50, 0xA0, 0xFE}},
        GrayCase{"1-bit gray",
                 {.width = 8, .height = 1, .colorSpace = "/DeviceGray", .bitsPerComponent = 1,
                  .samples = "\xA5"},
                 0,
                 {255, 0, 255, 0, 0, 255, 0, 255}},
        GrayCase{"1-bit gray inverted by /Decode",
                 {.width = 8, .height = 1, .colorSpace = "/DeviceGray", .bitsPerComponent = 1,
                  .samples = "\xA5", .decode = "[1 0]"},
                 0,
                 {0, 255, 0, 255, 255, 0, 255, 0}},
        GrayCase{"RGB stays colour",
                 {.width = 2, .height = 1, .samples = "\x10\x20\x30\x40\x50\x60"},
                 6,
                 {0x10, 0x40}}));

} // namespace
} // namespace tt::save
