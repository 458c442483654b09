// The resolution each written picture carries, read back from the files the real executable
// writes: PNG's pHYs, JPEG's JFIF density, BMP's pixels per metre.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

std::uint32_t bigEndian(const std::string &bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

std::uint32_t littleEndian(const std::string &bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// Pixels per inch or metre across and down, as a file says them; its unit as the format
// numbers it (PNG: 1 the metre; JFIF: 0 none, 1 the inch; BMP: always the metre).
struct Density {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    int unit = 0;
    bool operator==(const Density &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Density &d) {
    return os << d.x << " x " << d.y << " (unit " << d.unit << ")";
}

// The pHYs chunk of a PNG, if it has one before its image data.
std::optional<Density> pngDensity(const std::string &png) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (type == "IDAT" || length > png.size() - at - 12)
            break;
        if (type == "pHYs" && length == 9)
            return Density{bigEndian(png, at + 8), bigEndian(png, at + 12),
                           std::uint8_t(png[at + 16])};
        at += 12 + length;
    }
    return std::nullopt;
}

// The density of a JPEG's JFIF segment, which comes first.
std::optional<Density> jfifDensity(const std::string &jpeg) {
    if (jpeg.size() < 20 || jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0 ||
        jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0)
        return std::nullopt;
    const auto u16 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(jpeg[at])) << 8 | std::uint8_t(jpeg[at + 1]);
    };
    return Density{u16(14), u16(16), std::uint8_t(jpeg[13])};
}

Density bmpDensity(const std::string &bmp) {
    return bmp.size() < 54 ? Density{} : Density{littleEndian(bmp, 38), littleEndian(bmp, 42), 1};
}

// What a file of format says of its resolution; none when it says none.
std::optional<Density> densityOf(const std::string &format, const std::string &bytes) {
    if (format == "jpeg")
        return jfifDensity(bytes);
    if (format == "bmp")
        return bmpDensity(bytes);
    return pngDensity(bytes);
}

class PictureResolutionTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};

    ProgramRun extract(const fs::path &pdf, const std::string &options, const fs::path &out) {
        return program.extractTo(pdf, options, out);
    }
};

// Page renders carry their dpi in every format that can say it: 300 dpi is 11811 pixels per
// metre, as pdftoppm writes it.
TEST_F(PictureResolutionTest, PageRendersCarryTheirDpi) {
    PdfBuilder pdf;
    pdf.addPage(PdfBuilder::fillRect(0, 0.5, 1, 10, 10, 50, 50), {.width = 72, .height = 36});
    pdf.write(dir / "page.pdf");
    struct Case {
        std::string format;
        std::string dpi;
        std::string ext;
        Density expected;
    };
    const Case cases[] = {
        {"png", "300", "png", {11811, 11811, 1}},    {"png", "72", "png", {2835, 2835, 1}},
        {"original", "150", "png", {5906, 5906, 1}}, {"bmp", "300", "bmp", {11811, 11811, 1}},
        {"jpeg", "300", "jpg", {300, 300, 1}},       {"jpeg", "96", "jpg", {96, 96, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format + " at " + c.dpi);
        const fs::path out = dir / (c.format + c.dpi);
        const ProgramRun r =
            extract(dir / "page.pdf", "--only pages -f " + c.format + " --dpi " + c.dpi, out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = tt::test::readFile(out / ("page-page-001." + c.ext));
        EXPECT_EQ(densityOf(c.format, bytes), c.expected);
    }
    // A page too large to hold whole is written in bands, with the same chunk.
    const fs::path banded = dir / "banded";
    PdfBuilder large;
    large.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 100, 100), {.width = 360, .height = 360});
    large.write(dir / "large.pdf");
    const ProgramRun r =
        extract(dir / "large.pdf", "--only pages --dpi 600 --max-image-memory 16M -j 1", banded);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pngDensity(tt::test::readFile(banded / "large-page-001.png")),
              (Density{23622, 23622, 1}));
}

// An image carries the resolution where its pages draw it largest (the figure list shows);
// its mask the resolution of the image it masks; an inline image its one placement's; an
// image drawn on no page none at all.
TEST_F(PictureResolutionTest, ImagesCarryTheResolutionWhereTheyAreDrawnLargest) {
    PdfBuilder pdf;
    // 200 x 100 pixels, drawn 72 x 72 points on page 1 and smaller on page 2: 200 x 100 ppi.
    const int drawn = pdf.addRgbImage(200, 100, PdfBuilder::pattern(200, 100, 3, 1));
    const int mask = pdf.addStencilMask(8, 8, std::string(8, '\x0F'));
    PdfBuilder::ImageParams masked;
    masked.width = 30;
    masked.height = 30;
    masked.samples = PdfBuilder::gradient(30, 30, 3);
    masked.mask = mask;
    const int withMask = pdf.addImage(masked); // drawn 36 x 36 points: 60 ppi; its mask 16 ppi
    const int nowhere = pdf.addGrayImage(10, 10, PdfBuilder::gradient(10, 10, 1));
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 72, 72) +
                    PdfBuilder::drawImage("B", 100, 100, 36, 36) +
                    PdfBuilder::inlineImage(4, 4, "/G", std::string(16, '\x40'), 0, 150, 18, 36),
                {.xobjects = {{"A", drawn}, {"B", withMask}}});
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 20, 10), {.xobjects = {{"A", drawn}}});
    pdf.write(dir / "images.pdf");

    const auto image = [](int num) {
        const std::string n = std::to_string(num);
        return "images-image-" + std::string(4 - n.size(), '0') + n;
    };
    struct Case {
        std::string name;
        Density png;
    };
    const Case cases[] = {
        {image(drawn), {7874, 3937, 1}},
        {image(withMask), {2362, 2362, 1}},
        {image(mask), {630, 630, 1}},
        {"images-page-001-inline-1", {630, 315, 1}},
    };
    const fs::path out = dir / "out";
    const ProgramRun r = extract(dir / "images.pdf", "--only images", out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pngDensity(tt::test::readFile(out / (c.name + ".png"))), c.png);
    }
    EXPECT_EQ(pngDensity(tt::test::readFile(out / (image(nowhere) + ".png"))), std::nullopt);

    // The same figures in the formats that store inches or metres; none said as JFIF's bare
    // aspect and BMP's zero.
    const fs::path jpegs = dir / "jpegs";
    ASSERT_EQ(extract(dir / "images.pdf", "--only images -f jpeg", jpegs).exitCode, 0);
    EXPECT_EQ(jfifDensity(tt::test::readFile(jpegs / (image(drawn) + ".jpg"))),
              (Density{200, 100, 1}));
    EXPECT_EQ(jfifDensity(tt::test::readFile(jpegs / (image(nowhere) + ".jpg"))),
              (Density{1, 1, 0}));
    const fs::path bmps = dir / "bmps";
    ASSERT_EQ(extract(dir / "images.pdf", "--only images -f bmp", bmps).exitCode, 0);
    EXPECT_EQ(bmpDensity(tt::test::readFile(bmps / (image(drawn) + ".bmp"))),
              (Density{7874, 3937, 1}));
    EXPECT_EQ(bmpDensity(tt::test::readFile(bmps / (image(nowhere) + ".bmp"))), (Density{0, 0, 1}));

    // With a page range, the pages chosen say where an image is drawn largest.
    const fs::path second = dir / "second";
    ASSERT_EQ(extract(dir / "images.pdf", "--only images --pages 2", second).exitCode, 0);
    EXPECT_EQ(pngDensity(tt::test::readFile(second / (image(drawn) + ".png"))),
              (Density{28346, 28346, 1}));
}

// A JPEG copied from the PDF stays its own bytes: no density is written into it.
TEST_F(PictureResolutionTest, CopiedJpegsStayByteIdentical) {
    PdfBuilder pdf;
    const std::string jpeg = PdfBuilder::encodeJpeg(16, 8, 3, PdfBuilder::gradient(16, 8, 3));
    PdfBuilder::ImageParams params;
    params.width = 16;
    params.height = 8;
    params.samples = jpeg;
    params.filter = PdfBuilder::ImageParams::Filter::DCT;
    const int im = pdf.addImage(params);
    pdf.addPage(PdfBuilder::drawImage("Im", 0, 0, 8, 4), {.xobjects = {{"Im", im}}});
    pdf.write(dir / "photo.pdf");
    for (const std::string format : {"jpeg", "original"}) {
        SCOPED_TRACE(format);
        const fs::path out = dir / format;
        ASSERT_EQ(extract(dir / "photo.pdf", "--only images -f " + format, out).exitCode, 0);
        EXPECT_EQ(tt::test::readFile(out / "photo-image-0003.jpg"), jpeg);
    }
}

} // namespace
