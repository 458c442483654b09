// Images of 16 bits per component written by the real executable: a 16-bit PNG with the exact
// samples of the PDF (its /Decode applied) for gray and RGB, 8 bits for the rest, and a lying
// image that stays within the memory bound.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/PdfBuilder.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

// Samples of 16 bits, most significant byte first, as a PDF and a PNG store them.
std::string bigEndian16(const std::vector<unsigned> &samples) {
    std::string bytes;
    for (unsigned v : samples) {
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
    }
    return bytes;
}

struct Png {
    int bitDepth = 0;
    int colorType = -1;
    std::string samples; // the rows unfiltered, without their filter bytes
};

// A PNG's depth, colour type and samples, its rows unfiltered (any of the five filters).
Png readPng(const fs::path &file) {
    const tt::test::PngParts parts = tt::test::splitPng(tt::test::readFile(file));
    Png png;
    if (!parts.signatureOk || !parts.crcsOk || parts.ihdr.size() < 10)
        return png;
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(parts.ihdr[at])) << 24 |
               std::uint32_t(std::uint8_t(parts.ihdr[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(parts.ihdr[at + 2])) << 8 |
               std::uint8_t(parts.ihdr[at + 3]);
    };
    const std::size_t width = u32(0);
    const std::size_t height = u32(4);
    png.bitDepth = std::uint8_t(parts.ihdr[8]);
    png.colorType = std::uint8_t(parts.ihdr[9]);
    const int channels = png.colorType == 2   ? 3
                         : png.colorType == 6 ? 4
                         : png.colorType == 4 ? 2
                                              : 1;
    const std::size_t bpp = std::max<std::size_t>(1, channels * png.bitDepth / 8);
    const std::size_t rowBytes = (width * channels * png.bitDepth + 7) / 8;
    if (parts.filtered.size() != height * (rowBytes + 1))
        return png;
    std::string previous(rowBytes, '\0');
    for (std::size_t y = 0; y < height; ++y) {
        const int filter = std::uint8_t(parts.filtered[y * (rowBytes + 1)]);
        std::string row = parts.filtered.substr(y * (rowBytes + 1) + 1, rowBytes);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? std::uint8_t(row[i - bpp]) : 0;
            const int b = std::uint8_t(previous[i]);
            const int c = i >= bpp ? std::uint8_t(previous[i - bpp]) : 0;
            int predictor = 0;
            if (filter == 1)
                predictor = a;
            else if (filter == 2)
                predictor = b;
            else if (filter == 3)
                predictor = (a + b) / 2;
            else if (filter == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            row[i] = static_cast<char>(std::uint8_t(row[i]) + predictor);
        }
        png.samples += row;
        previous = row;
    }
    return png;
}

// The name of image object num of the PDF named stem.
std::string imageFile(const std::string &stem, int num) {
    const std::string digits = std::to_string(num);
    return stem + "-image-" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') +
           digits + ".png";
}

class DeepImagesTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};

    ProgramRun extract(const fs::path &pdf, const std::string &options, const fs::path &out) {
        return program.extractTo(pdf, options, out);
    }
};

// Gray and RGB at 16 bits, with and without /Decode, in a 16-bit PNG holding the very samples
// (decoded: the /Decode range applied); the ICC-based spaces of one and three components too.
// Both writers that make PNG of an image keep the depth.
TEST_F(DeepImagesTest, SixteenBitImagesKeepTheirExactSamples) {
    // Values whose low bytes differ from their high ones, so that 8 bits can't hold them; odd,
    // so that a range of [0.5 1] maps each onto a whole number.
    const std::vector<unsigned> gray = {1, 257, 4095, 32769, 40001, 65535};
    const std::vector<unsigned> rgb = {1,   4095, 65535, 32769, 301, 12345, 40001, 65533, 7,
                                       257, 3,    60001, 511,   999, 1023,  8191,  2047,  32767};
    struct Case {
        std::string name;
        std::string colorSpace;
        int width;
        const std::vector<unsigned> &samples;
        std::string decode;
        int colorType;
        std::vector<unsigned> expected;
    };
    std::vector<unsigned> inverted;
    for (unsigned v : gray)
        inverted.push_back(65535 - v);
    std::vector<unsigned> mixed; // [1 0  0 1  0.5 1]
    for (std::size_t i = 0; i < rgb.size(); ++i)
        mixed.push_back(i % 3 == 0 ? 65535 - rgb[i] : i % 3 == 1 ? rgb[i] : 32768 + rgb[i] / 2);

    PdfBuilder pdf;
    const int icc1 = pdf.addFlateStream("/N 1 /Alternate /DeviceGray", "not a profile");
    const int icc3 = pdf.addFlateStream("/N 3 /Alternate /DeviceRGB", "not a profile");
    const std::string iccGray = "[/ICCBased " + std::to_string(icc1) + " 0 R]";
    const std::string iccRgb = "[/ICCBased " + std::to_string(icc3) + " 0 R]";
    const Case cases[] = {
        {"gray", "/DeviceGray", 3, gray, "", 0, gray},
        {"gray-decode", "/DeviceGray", 3, gray, "[1 0]", 0, inverted},
        {"rgb", "/DeviceRGB", 2, rgb, "", 2, rgb},
        {"rgb-decode", "/DeviceRGB", 2, rgb, "[1 0 0 1 0.5 1]", 2, mixed},
        {"icc-gray", iccGray, 3, gray, "", 0, gray},
        {"icc-rgb", iccRgb, 2, rgb, "", 2, rgb},
    };
    std::map<std::string, int> objects;
    std::string content;
    for (const Case &c : cases) {
        PdfBuilder::ImageParams image;
        image.width = c.width;
        image.height = static_cast<int>(c.samples.size()) / (c.colorType == 2 ? 3 : 1) / c.width;
        image.colorSpace = c.colorSpace;
        image.bitsPerComponent = 16;
        image.samples = bigEndian16(c.samples);
        image.decode = c.decode;
        const int num = pdf.addImage(image);
        objects[c.name] = num;
        content += PdfBuilder::drawImage("I" + std::to_string(num), 10, 10, 20, 20);
    }
    std::map<std::string, int> xobjects;
    for (const auto &[name, num] : objects)
        xobjects["I" + std::to_string(num)] = num;
    pdf.addPage(content, {.xobjects = xobjects});
    pdf.write(dir / "deep.pdf");

    for (const std::string format : {"png", "original"}) {
        const fs::path out = dir / format;
        const ProgramRun r = extract(dir / "deep.pdf", "--only images -f " + format, out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name + " with -f " + format);
            const Png png = readPng(out / imageFile("deep", objects[c.name]));
            EXPECT_EQ(png.bitDepth, 16);
            EXPECT_EQ(png.colorType, c.colorType);
            EXPECT_EQ(png.samples, bigEndian16(c.expected));
        }
    }
}

// CMYK, a 16-bit soft mask and an image whose mask became its alpha stay 8-bit, and 8-bit
// images keep their 8 bits.
TEST_F(DeepImagesTest, OtherImagesStayEightBit) {
    PdfBuilder pdf;
    PdfBuilder::ImageParams cmyk;
    cmyk.width = 2;
    cmyk.height = 1;
    cmyk.colorSpace = "/DeviceCMYK";
    cmyk.bitsPerComponent = 16;
    cmyk.samples = bigEndian16({0, 0, 0, 0, 65535, 0, 0, 0});
    const int cmykNum = pdf.addImage(cmyk);
    PdfBuilder::ImageParams alpha;
    alpha.width = 2;
    alpha.height = 1;
    alpha.colorSpace = "/DeviceGray";
    alpha.bitsPerComponent = 16;
    alpha.samples = bigEndian16({65535, 1000});
    const int alphaNum = pdf.addImage(alpha);
    PdfBuilder::ImageParams masked = alpha;
    masked.colorSpace = "/DeviceRGB";
    masked.samples = bigEndian16({1, 2, 3, 4, 5, 6});
    masked.softMask = alphaNum;
    const int maskedNum = pdf.addImage(masked);
    const int plain = pdf.addGrayImage(2, 1, std::string("\x10\x20", 2));
    pdf.addPage(PdfBuilder::drawImage("C", 0, 0, 10, 10) +
                    PdfBuilder::drawImage("M", 20, 0, 10, 10) +
                    PdfBuilder::drawImage("P", 40, 0, 10, 10),
                {.xobjects = {{"C", cmykNum}, {"M", maskedNum}, {"P", plain}}});
    pdf.write(dir / "shallow.pdf");

    const auto name = [](int num) { return imageFile("shallow", num); };
    const fs::path out = dir / "out";
    ASSERT_EQ(extract(dir / "shallow.pdf", "--only images", out).exitCode, 0);
    for (int num : {cmykNum, alphaNum, plain}) {
        SCOPED_TRACE(num);
        EXPECT_EQ(readPng(out / name(num)).bitDepth, 8);
    }
    // Without --alpha the masked image is its own colours, at their depth; with it, 8 bits.
    EXPECT_EQ(readPng(out / name(maskedNum)).bitDepth, 16);
    const fs::path withAlpha = dir / "alpha";
    ASSERT_EQ(extract(dir / "shallow.pdf", "--only images --alpha", withAlpha).exitCode, 0);
    EXPECT_EQ(readPng(withAlpha / name(maskedNum)).bitDepth, 8);
    EXPECT_EQ(readPng(out / name(plain)).samples, std::string("\x10\x20", 2));
}

// An image too large to decode whole beside others (it would come in bands of 8-bit rows) is
// held whole at 16 bits where the memory bound can hold it, and comes in bands where it can't.
TEST_F(DeepImagesTest, LargeSixteenBitImagesKeepTheirDepthWhereTheBoundHoldsThem) {
    constexpr int kSide = 1600;
    std::vector<unsigned> ramp(std::size_t{kSide} * kSide);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<unsigned>((i * 37) % 65536);
    PdfBuilder pdf;
    PdfBuilder::ImageParams image;
    image.width = kSide;
    image.height = kSide;
    image.colorSpace = "/DeviceGray";
    image.bitsPerComponent = 16;
    image.samples = bigEndian16(ramp);
    const int num = pdf.addImage(image);
    pdf.addPage(PdfBuilder::drawImage("I", 0, 0, 100, 100), {.xobjects = {{"I", num}}});
    pdf.write(dir / "large.pdf");
    struct Case {
        std::string bound;
        int bitDepth;
    };
    for (const Case &c : {Case{"1G", 16}, Case{"32M", 8}}) {
        SCOPED_TRACE(c.bound);
        const fs::path out = dir / c.bound;
        const ProgramRun r =
            extract(dir / "large.pdf", "--only images --max-image-memory " + c.bound, out);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const Png png = readPng(out / imageFile("large", num));
        EXPECT_EQ(png.bitDepth, c.bitDepth);
        if (c.bitDepth == 16) {
            EXPECT_EQ(png.samples, image.samples);
        }
    }
}

// A 16-bit image whose /Height claims more rows than its data holds, one whose /Length claims
// more than the file, and one whose data inflates to far more than its size: each run ends
// within the memory bound, and no more of the data is read than the picture holds.
TEST_F(DeepImagesTest, LyingSixteenBitImagesStayBounded) {
    constexpr long kBoundKb = 32 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory and quarantine count in the peak too.
    constexpr long kAllowanceKb = 400 * 1024;
#else
    constexpr long kAllowanceKb = 48 * 1024;
#endif
    PdfBuilder pdf;
    // 1000 x 1000 claimed over two rows of data: cut short, so kept as the 8-bit decode salvages
    // it, the rows there are and white below.
    const std::string rows = bigEndian16(std::vector<unsigned>(2 * 1000, 0x1234));
    const int cut = pdf.addObject(
        "<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceGray "
        "/BitsPerComponent 16 /Length " +
        std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream");
    const std::string data = bigEndian16({100, 200, 300, 400});
    const int longer = pdf.addObject("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 16 /Length "
                                     "999999999 >>\nstream\n" +
                                     data + "\nendstream");
    // 2 MB of samples over 64 MiB of zeros.
    const int bomb = pdf.addStream("/Type /XObject /Subtype /Image /Width 1000 /Height 1000 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 16 /Filter "
                                   "/FlateDecode",
                                   PdfBuilder::deflateZeros(std::uint64_t{64} << 20));
    pdf.addPage(PdfBuilder::drawImage("C", 0, 0, 100, 100) +
                    PdfBuilder::drawImage("L", 0, 0, 9, 9) +
                    PdfBuilder::drawImage("B", 0, 0, 50, 50),
                {.xobjects = {{"C", cut}, {"L", longer}, {"B", bomb}}});
    pdf.write(dir / "lying.pdf");

    const fs::path out = dir / "out";
    const ProgramRun r = program.run({"extract", "--only", "images", "--max-image-memory",
                                      std::to_string(kBoundKb / 1024) + "M", "-j", "1", "-o",
                                      out.string(), (dir / "lying.pdf").string()});
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_LE(r.peakKb, kBoundKb + kAllowanceKb);
    const Png cutPng = readPng(out / imageFile("lying", cut));
    EXPECT_EQ(cutPng.bitDepth, 8);
    ASSERT_EQ(cutPng.samples.size(), 1000u * 1000u);
    EXPECT_EQ(cutPng.samples.substr(0, 2000), std::string(2000, '\x12'));
    EXPECT_EQ(cutPng.samples.substr(2000), std::string(cutPng.samples.size() - 2000, '\xFF'));
    EXPECT_EQ(readPng(out / imageFile("lying", longer)).samples, data);
    const Png bombPng = readPng(out / imageFile("lying", bomb));
    EXPECT_EQ(bombPng.bitDepth, 16);
    EXPECT_EQ(bombPng.samples, std::string(2000000, '\0'));
}

} // namespace
