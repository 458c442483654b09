// What the written files say of their colours, through the real executable: converted pictures
// tagged sRGB, device values untagged, and with --keep-icc the RGB and gray ICC-based images
// with their samples as stored and their profile embedded (PNG iCCP, JPEG APP2); copied JPEGs
// and -f original keep their stored bytes.
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>

#include "ProgramRunner.h"
#include "support/ColourPdfs.h"
#include "support/PdfBuilder.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;
using tt::test::ProgramRunner;

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 24;

std::uint32_t be32(const std::string &s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

// The chunks of a PNG file before its image data, by type, in order; iCCP's profile inflated.
struct PngColour {
    std::vector<std::string> chunks; // types up to the first IDAT
    std::string profile;             // iCCP's, inflated
    std::string srgb;                // sRGB's data
};

PngColour pngColour(const std::string &file) {
    PngColour colour;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (type == "IDAT" || length > file.size() - at - 12)
            break;
        colour.chunks.push_back(type);
        const std::string data = file.substr(at + 8, length);
        if (type == "sRGB")
            colour.srgb = data;
        if (type == "iCCP") {
            const std::size_t name = data.find('\0');
            std::string profile(1 << 20, '\0');
            uLongf size = profile.size();
            if (name != std::string::npos &&
                uncompress(reinterpret_cast<Bytef *>(profile.data()), &size,
                           reinterpret_cast<const Bytef *>(data.data() + name + 2),
                           data.size() - name - 2) == Z_OK)
                colour.profile = profile.substr(0, size);
        }
        at += 12 + length;
    }
    return colour;
}

// The ICC profile of a JPEG file's APP2 markers, joined.
std::string jpegProfile(const std::string &file) {
    std::string profile;
    for (std::size_t at = 2; at + 4 <= file.size() && std::uint8_t(file[at]) == 0xFF;) {
        const int marker = std::uint8_t(file[at + 1]);
        if (marker == 0xDA)
            break;
        const std::size_t length =
            std::size_t(std::uint8_t(file[at + 2])) << 8 | std::uint8_t(file[at + 3]);
        if (marker == 0xE2 && file.compare(at + 4, 12, std::string("ICC_PROFILE\0", 12)) == 0)
            profile += file.substr(at + 18, length - 16);
        at += 2 + length;
    }
    return profile;
}

// The picture's samples as stored in the file, three bytes a pixel (one for gray), as Qt reads
// them (it leaves a profile's colours alone).
std::string samplesOf(const fs::path &file, int components) {
    QImage image = tt::test::decodeWithQt(file);
    image =
        image.convertToFormat(components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    std::string samples;
    for (int y = 0; y < image.height(); ++y)
        samples.append(reinterpret_cast<const char *>(image.constScanLine(y)),
                       static_cast<std::size_t>(image.width()) * components);
    return samples;
}

class KeepIccTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(tt::test::kProPhotoProfile) || !fs::exists(tt::test::kGrayLProfile) ||
            !fs::exists(tt::test::kDefaultCmykProfile))
            GTEST_SKIP() << "the profiles of colord-data, icc-profiles-free and libgs-common are "
                            "not installed";
        rgbProfile = tt::test::fileBytes(tt::test::kProPhotoProfile);
        grayProfile = tt::test::fileBytes(tt::test::kGrayLProfile);
        rgb = tt::test::colourRamp(kWidth, kHeight, 3);
        gray = tt::test::colourRamp(kWidth, kHeight, 1);
        PdfBuilder builder;
        const int rgbIcc = builder.addFlateStream("/N 3 /Alternate /DeviceRGB", rgbProfile);
        const int grayIcc = builder.addFlateStream("/N 1 /Alternate /DeviceGray", grayProfile);
        const std::string rgbSpace = "[/ICCBased " + std::to_string(rgbIcc) + " 0 R]";
        const std::map<std::string, int> images = {
            {"Rgb",
             builder.addImage(
                 {.width = kWidth, .height = kHeight, .colorSpace = rgbSpace, .samples = rgb})},
            {"Gray",
             builder.addImage({.width = kWidth,
                               .height = kHeight,
                               .colorSpace = "[/ICCBased " + std::to_string(grayIcc) + " 0 R]",
                               .samples = gray})},
            {"Jpeg", builder.addImage({.width = kWidth,
                                       .height = kHeight,
                                       .colorSpace = rgbSpace,
                                       .samples = PdfBuilder::encodeJpeg(kWidth, kHeight, 3, rgb),
                                       .filter = PdfBuilder::ImageParams::Filter::DCT})},
            {"Cmyk", builder.addCmykImage(kWidth, kHeight, tt::test::cmykBars(kWidth, kHeight))},
            {"Device", builder.addRgbImage(kWidth, kHeight, rgb)},
        };
        std::string content;
        for (const auto &[name, num] : images) {
            content += PdfBuilder::drawImage(name, 0, 0, kWidth, kHeight);
            number[name] = num;
        }
        builder.addPage(content, {.width = kWidth, .height = kHeight, .xobjects = images});
        builder.write(pdf);
        jpegStored = PdfBuilder::encodeJpeg(kWidth, kHeight, 3, rgb);
    }

    // The file of image name written by extract with options.
    fs::path run(const std::string &options, const std::string &name, const std::string &ext) {
        const fs::path out = dir / ("out " + options);
        const tt::test::ProgramRun ran = program.extractTo(pdf, "--only images -q " + options, out);
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        const std::string digits = std::to_string(number[name]);
        return out / ("colours-image-" + std::string(4 - digits.size(), '0') + digits + "." + ext);
    }

    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};
    fs::path pdf = dir / "colours.pdf";
    std::map<std::string, int> number;
    std::string rgbProfile, grayProfile, rgb, gray, jpegStored;
};

TEST_F(KeepIccTest, ConvertedPicturesSaySrgbAndDeviceValuesSayNothing) {
    for (const char *name : {"Rgb", "Gray", "Cmyk"}) {
        SCOPED_TRACE(name);
        const PngColour colour = pngColour(tt::test::readFile(run("", name, "png")));
        EXPECT_EQ(colour.srgb, std::string(1, '\1')); // relative colorimetric
        EXPECT_TRUE(colour.profile.empty());
    }
    // Converted, not the stored samples.
    EXPECT_NE(samplesOf(run("", "Rgb", "png"), 3), rgb);
    const PngColour device = pngColour(tt::test::readFile(run("", "Device", "png")));
    EXPECT_TRUE(device.srgb.empty());
    EXPECT_TRUE(device.profile.empty());
}

TEST_F(KeepIccTest, IccBasedImagesKeepTheirSamplesAndProfile) {
    struct Case {
        const char *name;
        const std::string &profile;
        const std::string &samples;
        int components;
    };
    for (const Case &c : {Case{"Rgb", rgbProfile, rgb, 3}, Case{"Gray", grayProfile, gray, 1}}) {
        SCOPED_TRACE(c.name);
        const fs::path png = run("--keep-icc", c.name, "png");
        const PngColour colour = pngColour(tt::test::readFile(png));
        EXPECT_EQ(colour.profile, c.profile);
        EXPECT_TRUE(colour.srgb.empty());
        // iCCP comes before the image data and any palette, and once.
        EXPECT_EQ(std::count(colour.chunks.begin(), colour.chunks.end(), "iCCP"), 1);
        EXPECT_EQ(std::count(colour.chunks.begin(), colour.chunks.end(), "PLTE"), 0);
        EXPECT_EQ(samplesOf(png, c.components), c.samples);
        // JPEG carries the profile in APP2.
        EXPECT_EQ(jpegProfile(tt::test::readFile(run("--keep-icc -f jpeg", c.name, "jpg"))),
                  c.profile);
    }
    // What has no RGB or gray profile of its own is converted as without the option.
    EXPECT_EQ(tt::test::readFile(run("--keep-icc", "Cmyk", "png")),
              tt::test::readFile(run("", "Cmyk", "png")));
}

TEST_F(KeepIccTest, StoredFormsKeepTheirBytes) {
    // -f original copies the JPEG as stored, the option or not.
    for (const char *options : {"-f original", "--keep-icc -f original"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(tt::test::readFile(run(options, "Jpeg", "jpg")), jpegStored);
    }
}

} // namespace
