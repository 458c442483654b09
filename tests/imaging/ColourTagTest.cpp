// What the PNG and JPEG encoders say of a picture's colours: sRGB, or its ICC profile where the
// profile is of the picture's kind, before the palette and the image data; the pixels the same.
#include "imaging/ColourTag.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/JpegEncoder.h"
#include "imaging/OutputFile.h"
#include "imaging/PngEncoder.h"
#include "imaging/PngStreamWriter.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::imaging::ColourTag;
using tt::imaging::OutputFile;
using tt::imaging::PixmapView;

namespace {

// The smallest profiles of each kind: a header whose data colour space says what they hold.
std::vector<std::uint8_t> profileOf(const char space[4]) {
    // A 128-byte ICC header and a four-byte tag count. The zeros left in the count say that the
    // profile holds no tags.
    std::vector<std::uint8_t> profile(132, 0);
    profile[3] = 132;
    // Bytes 16 to 19 hold the data colour space as four characters, which is why RGB is passed
    // with a trailing space.
    for (int i = 0; i < 4; ++i)
        profile[16 + i] = static_cast<std::uint8_t>(space[i]);
    std::copy_n("acsp", 4, profile.begin() + 36);
    return profile;
}

// Reads four bytes, most significant first: 00 00 00 84 gives 132. Each char goes through uint8_t
// because a negative char would otherwise spread its sign over the higher bits. The caller must
// see that at + 4 lies within s.
std::uint32_t be32(const std::string &s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

struct Chunks {
    std::string order; // chunk types before IDAT, joined by spaces
    std::vector<std::uint8_t> profile;
};

Chunks chunksOf(const std::string &file) {
    Chunks chunks;
    // Starts past the eight-byte signature. A chunk is length, type, data and CRC, so one without
    // data still takes 12 bytes. An IHDR of 13 data bytes at 8 puts the next chunk at 8 + 12 + 13
    // = 33.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (type == "IDAT")
            break;
        chunks.order += (chunks.order.empty() ? "" : " ") + type;
        if (type == "iCCP") {
            // iCCP data is a name, a zero byte, a compression method byte and a zlib stream, so
            // the stream starts two bytes after the name's end.
            const std::string data = file.substr(at + 8, length);
            const std::size_t name = data.find('\0');
            chunks.profile.resize(4096);
            // uncompress takes the room here and gives back the size it wrote. A profile of more
            // than 4096 bytes would fail and read as none; those of the PNG tests have 132.
            uLongf size = chunks.profile.size();
            if (uncompress(chunks.profile.data(), &size,
                           reinterpret_cast<const Bytef *>(data.data() + name + 2),
                           data.size() - name - 2) == Z_OK)
                chunks.profile.resize(size);
            else
                chunks.profile.clear();
        }
        at += 12 + length;
    }
    return chunks;
}

// Publishes the file under name and returns its bytes, read from the path that publish reports.
// The check is an EXPECT because gtest's ASSERT macros need a function that returns void.
std::string published(OutputFile &out, const std::string &name) {
    fs::path written;
    EXPECT_TRUE(out.publish([&](int) { return name; }, &written).ok());
    return tt::test::readFile(written);
}

TEST(ColourTag, PngSaysSrgbOrItsProfileWhereTheProfileFits) {
    const auto rgbProfile = profileOf("RGB ");
    const auto grayProfile = profileOf("GRAY");
    // A gray ramp, as one gray component and as opaque RGBA of its grays; a colour ramp; a
    // two-colour palette.
    std::vector<std::uint8_t> gray(16), grays(16 * 4), rgba(16 * 4), indices(16);
    // The colour ramp wraps past 255: for i = 15 gray is 243 and blue 243 + 80 = 323, stored as
    // 67. The three components still differ in every pixel, so this ramp is never one of grays.
    for (int i = 0; i < 16; ++i) {
        gray[i] = static_cast<std::uint8_t>(i * 16 + 3);
        for (int k = 0; k < 3; ++k) {
            grays[i * 4 + k] = gray[i];
            rgba[i * 4 + k] = static_cast<std::uint8_t>(gray[i] + k * 40);
        }
        grays[i * 4 + 3] = rgba[i * 4 + 3] = 255;
        indices[i] = static_cast<std::uint8_t>(i % 2);
    }
    const std::uint8_t palette[8] = {10, 20, 30, 255, 200, 100, 50, 255};
    const PixmapView grayView{0, 0, 4, 4, 1, 4, "", gray.data()};
    const PixmapView rgbView{0, 0, 4, 4, 4, 16, "DeviceRGB", rgba.data()};
    const PixmapView graysView{0, 0, 4, 4, 4, 16, "DeviceRGB", grays.data()};
    const tt::imaging::IndexedView indexed{4, 4, 4, indices.data(), 2, palette};
    // The palette's pixels, as RGBA.
    std::vector<std::uint8_t> paletted(16 * 4);
    for (int i = 0; i < 16; ++i)
        std::copy_n(palette + indices[i] * 4, 4, paletted.begin() + i * 4);
    const PixmapView palettedView{0, 0, 4, 4, 4, 16, "DeviceRGB", paletted.data()};

    // The view is a reference, so the views above must outlive the cases. The order is the exact
    // text chunksOf should give.
    struct Case {
        const char *name;
        const PixmapView &view;
        bool palette;
        ColourTag tag;
        const char *order;
        bool profile;
    };
    const Case cases[] = {
        {"untagged RGB", rgbView, false, {}, "IHDR", false},
        {"sRGB", rgbView, false, {true, {}}, "IHDR sRGB", false},
        {"RGB profile", rgbView, false, {false, rgbProfile}, "IHDR iCCP", true},
        {"gray profile", grayView, false, {false, grayProfile}, "IHDR iCCP", true},
        // A profile of the other kind would mislead a reader: none, nor sRGB for it.
        {"gray profile on RGB", rgbView, false, {true, grayProfile}, "IHDR sRGB", false},
        {"RGB profile on gray", grayView, false, {false, rgbProfile}, "IHDR", false},
        // RGB of grays alone goes out as gray: a gray profile then fits; an RGB one keeps it RGB.
        {"gray profile on RGB grays", graysView, false, {false, grayProfile}, "IHDR iCCP", true},
        {"RGB profile on RGB grays", graysView, false, {false, rgbProfile}, "IHDR iCCP", true},
        // The colour chunks come before the palette.
        {"palette, sRGB", palettedView, true, {true, {}}, "IHDR sRGB PLTE", false},
        {"palette, RGB profile", palettedView, true, {false, rgbProfile}, "IHDR iCCP PLTE", true},
    };
    tt::test::TempDir dir("tt-colour-tag");
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile out(dir.path());
        ASSERT_TRUE(tt::imaging::PngEncoder::encode(
                        c.view, out, c.palette ? indexed : tt::imaging::IndexedView{}, {}, c.tag)
                        .ok());
        const std::string name = std::to_string(++made) + ".png";
        const std::string file = published(out, name);
        const Chunks chunks = chunksOf(file);
        EXPECT_EQ(chunks.order, c.order);
        if (c.profile) {
            EXPECT_EQ(chunks.profile,
                      std::vector<std::uint8_t>(c.tag.profile.begin(), c.tag.profile.end()));
        }
        // The pixels are the same as untagged.
        const QImage image = tt::test::decodeWithQt(dir / name);
        ASSERT_EQ(image.width(), 4);
        // An RGB profile keeps RGB what has one (colour type 2 or 6).
        if (c.view.n == 4 && c.tag.profile.data() == rgbProfile.data()) {
            // Byte 9 of IHDR is the colour type, in which the bit of value 2 stands for colour:
            // types 2 and 6 have it, gray 0 and 4 do not. The palette's type 3 has it too, so the
            // palette case with an RGB profile also passes here.
            EXPECT_EQ(tt::test::splitPng(file).ihdr.at(9) & 2, 2);
        }
        for (int i = 0; i < 16; ++i) {
            const QRgb pixel = image.pixel(i % 4, i / 4);
            // The rows have no padding, so pixel i starts at byte i in gray and at i * 4 in RGBA.
            // Gray decodes to equal components, so its one byte serves for red and blue.
            const std::uint8_t *want = c.view.n == 1 ? &gray[i] : &c.view.samples[i * 4];
            EXPECT_EQ(qRed(pixel), want[0]) << i;
            EXPECT_EQ(qBlue(pixel), want[c.view.n == 1 ? 0 : 2]) << i;
        }
    }
}

TEST(ColourTag, StreamedAndDeepPngsCarryTheTagToo) {
    const auto rgbProfile = profileOf("RGB ");
    tt::test::TempDir dir("tt-colour-tag");
    std::vector<std::uint8_t> rgba(8 * 4, 255);
    {
        OutputFile out(dir.path());
        tt::imaging::PngStreamWriter writer(out, 2, 4, 4, false, false, {}, {false, rgbProfile});
        ASSERT_TRUE(writer.writeRows({0, 0, 2, 4, 4, 8, "DeviceRGB", rgba.data()}));
        ASSERT_TRUE(writer.finish().ok());
        EXPECT_EQ(chunksOf(published(out, "streamed.png")).order, "IHDR iCCP");
    }
    // Two by two pixels of three components at two bytes each: 24 bytes, with a stride of 12. Both
    // bytes of a sample are 0x80, so its value is the same in either byte order.
    std::vector<std::uint8_t> deep(2 * 2 * 3 * 2, 0x80);
    OutputFile out(dir.path());
    ASSERT_TRUE(tt::imaging::PngEncoder::encodeDeep({0, 0, 2, 2, 3, 12, "", deep.data()}, out, {},
                                                    {true, {}})
                    .ok());
    EXPECT_EQ(chunksOf(published(out, "deep.png")).order, "IHDR sRGB");
}

TEST(ColourTag, JpegCarriesAProfileOfItsKindInApp2) {
    // Larger than one APP2 marker holds, so that it is split and joined again.
    auto rgbProfile = profileOf("RGB ");
    // A marker's 16-bit length counts itself, leaving at most 65533 bytes of data, so 70000 bytes
    // need at least two markers.
    rgbProfile.resize(70000, 7);
    const auto grayProfile = profileOf("GRAY");
    std::vector<std::uint8_t> rgba(8 * 8 * 4, 200), gray(8 * 8, 90);
    const PixmapView rgbView{0, 0, 8, 8, 4, 32, "DeviceRGB", rgba.data()};
    const PixmapView grayView{0, 0, 8, 8, 1, 8, "", gray.data()};
    struct Case {
        const char *name;
        const PixmapView &view;
        const std::vector<std::uint8_t> &profile;
        bool kept;
    };
    const Case cases[] = {{"RGB", rgbView, rgbProfile, true},
                          {"gray", grayView, grayProfile, true},
                          {"gray profile on RGB", rgbView, grayProfile, false}};
    tt::test::TempDir dir("tt-colour-tag");
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile out(dir.path());
        ASSERT_TRUE(tt::imaging::JpegEncoder::encode(c.view, out, {}, {false, c.profile}).ok());
        const std::string file = published(out, std::to_string(++made) + ".jpg");
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr jerr{};
        // The error manager must be in place before jpeg_create_decompress, which already reports
        // errors through it.
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(file.data()),
                     static_cast<unsigned long>(file.size()));
        // libjpeg drops APP2 markers unless asked beforehand, so this precedes jpeg_read_header.
        // The limit 0xFFFF keeps them whole.
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        JOCTET *read = nullptr;
        unsigned int length = 0;
        // Joins the APP2 pieces in order into a buffer from malloc, which the caller frees.
        // Without a profile it returns false and read stays null, which free accepts.
        const bool found = jpeg_read_icc_profile(&cinfo, &read, &length);
        EXPECT_EQ(found, c.kept);
        if (found) {
            EXPECT_EQ(std::vector<std::uint8_t>(read, read + length), c.profile);
        }
        std::free(read);
        jpeg_destroy_decompress(&cinfo);
    }
}

} // namespace
