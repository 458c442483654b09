// This file builds the pictures of the colour tests and of bench/colour-vs-peers.sh: one image
// a file, in each colour space the extraction converts, with profiles from the system's packages.
#include "support/ColourPdfs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/PdfBuilder.h"

namespace tt::test {

namespace {

// Writes the bytes as a PDF hex string, so that a binary palette can stand inside a colour space
// array: the bytes 0x0A 0xFF become <0aff>. The loop variable is unsigned so that c >> 4 stays
// within 0 to 15 for bytes from 0x80 up.
std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex = "<";
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex + ">";
}

// An /ICCBased stream of the profile in file, or 0 when the file can't be read.
int addIccStream(PdfBuilder &pdf, const std::filesystem::path &file, int components,
                 const std::string &alternate) {
    // An empty profile counts as unreadable. The result 0 can't be mistaken for a stream, since
    // the builder numbers its objects from 1; callers test it to fall back to a device colour
    // space.
    const std::string profile = fileBytes(file);
    if (profile.empty())
        return 0;
    return pdf.addFlateStream("/N " + std::to_string(components) + " /Alternate " + alternate,
                              profile);
}

int addFlateImage(PdfBuilder &pdf, int width, int height, const std::string &colorSpace,
                  const std::string &samples, const std::string &extra = {}) {
    return pdf.addImage({.width = width,
                         .height = height,
                         .colorSpace = colorSpace,
                         .samples = samples,
                         .extraEntries = extra});
}

// Sixteen CMYK inks: the process colours, their overprints, tints and a rich black.
std::string cmykPalette() {
    // Sixteen entries of four bytes make 64 bytes, which is what an Indexed space over DeviceCMYK
    // with highest index 15 needs. A change to the number of rows must go with that 15 and with
    // the 16 given to indices().
    const unsigned char entries[16][4] = {
        {0, 0, 0, 0},       {255, 0, 0, 0},     {0, 255, 0, 0},   {0, 0, 255, 0},
        {0, 0, 0, 255},     {255, 255, 0, 0},   {255, 0, 255, 0}, {0, 255, 255, 0},
        {128, 0, 0, 0},     {0, 128, 0, 0},     {0, 0, 128, 0},   {0, 0, 0, 128},
        {153, 102, 51, 26}, {51, 153, 204, 13}, {77, 0, 153, 51}, {191, 166, 153, 255},
    };
    return std::string(reinterpret_cast<const char *>(entries), sizeof entries);
}

// Makes one index byte a pixel: the entries run left to right, and the whole row moves on by one
// entry every 8 rows. With width 256 and 16 entries, x = 255 gives 15 in the first row and (15 +
// 1) % 16 = 0 at y = 8, so no index leaves the palette.
std::string indices(int width, int height, int entries) {
    std::string out;
    out.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out += static_cast<char>((x * entries / std::max(width, 1) + y / 8) % entries);
    return out;
}

} // namespace

// Opens in binary mode so that the bytes arrive unchanged. An empty file and one that can't be
// opened give the same empty result.
std::string fileBytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits the height into components + 2 bands. Each of the first bands ramps one component with
// the others at 0, the next ramps all components together, and the last mixes them. Three
// components over 160 rows give five bands of 32 rows.
std::string colourRamp(int width, int height, int components) {
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * components);
    const int bands = components + 2;
    for (int y = 0; y < height; ++y) {
        // With a height of 1 the only row falls into band 0, so just the first component ramps.
        // The palettes made by colourRamp(16, 1, 3) rely on this: entry i is (17 * i, 0, 0).
        const int band = y * bands / std::max(height, 1);
        for (int x = 0; x < width; ++x) {
            // Runs from 0 at the left edge to exactly 255 at the right one; a single column has no
            // span to divide by and stays at 0.
            const int t = width > 1 ? x * 255 / (width - 1) : 0;
            for (int c = 0; c < components; ++c) {
                // In the last band each component rises at its own rate and the value wraps at
                // 256. For t = 255, c = 1 and y = 128 it is 255 + 64 + 0 = 319, which is stored as
                // 63.
                int v = 0;
                if (band < components)
                    v = c == band ? t : 0;
                else if (band == components)
                    v = t;
                else
                    v = (t * (c + 1) / 2 + c * 64 + (y % 64) * 3) & 0xFF;
                pixels += static_cast<char>(v);
            }
        }
    }
    return pixels;
}

// The bar is chosen by x * 10 / width, which stays within 0 to 9. At width 256 the first bar
// covers x = 0 to 25, and x = 255 gives 2550 / 256 = 9, the last bar. Every row is the same.
std::string cmykBars(int width, int height) {
    static const unsigned char bars[10][4] = {
        {255, 0, 0, 0},       {0, 255, 0, 0},   {0, 0, 255, 0},   {0, 0, 0, 255},
        {255, 255, 0, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
        {255, 255, 255, 255}, {0, 0, 0, 0},
    };
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.append(reinterpret_cast<const char *>(bars[x * 10 / std::max(width, 1)]), 4);
    return pixels;
}

// image.add() has to run before addPage(), because the page's resources need the number it
// returns. It may also set catalog entries on the same builder; these take effect in build().
std::string onePagePdf(const ColourImage &image) {
    PdfBuilder pdf;
    const int im = image.add(pdf);
    pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, image.width, image.height),
                {.width = static_cast<double>(image.width),
                 .height = static_cast<double>(image.height),
                 .xobjects = {{"Im1", im}}});
    return pdf.build();
}

// Only describes the images: pixels are made and profiles are read when a caller runs add(). The
// lambdas therefore capture sizes and paths by value, since the locals here are gone by then.
// Scale 1 gives 256 by 160 pixels.
std::vector<ColourImage> colourImages(int scale) {
    const int w = 256 * scale;
    const int h = 160 * scale;
    std::vector<ColourImage> images;
    images.push_back({"cmyk-ramps", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(pdf, w, h, "/DeviceCMYK", colourRamp(w, h, 4));
                      }});
    images.push_back({"cmyk-bars", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(pdf, w, h, "/DeviceCMYK", cmykBars(w, h));
                      }});
    images.push_back({"cmyk-jpeg", w, h, [w, h](PdfBuilder &pdf) {
                          return pdf.addJpegImage(w, h, 4, PdfBuilder::pattern(w, h, 4, 3));
                      }});
    // The samples are the same as in cmyk-ramps; the output intent in the catalog is what differs.
    // When the profile can't be read, the intent is left out and the file holds plain DeviceCMYK.
    images.push_back({"cmyk-output-intent", w, h, [w, h](PdfBuilder &pdf) {
                          const std::string profile = fileBytes(kPsCmykProfile);
                          if (!profile.empty()) {
                              const int dest = pdf.addFlateStream("/N 4", profile);
                              pdf.setCatalogEntries(
                                  "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX "
                                  "/OutputConditionIdentifier (ps_cmyk) /DestOutputProfile " +
                                  std::to_string(dest) + " 0 R >>]");
                          }
                          return addFlateImage(pdf, w, h, "/DeviceCMYK", colourRamp(w, h, 4));
                      }});
    // Again the samples of cmyk-ramps, here with a rendering intent in the image dictionary, so
    // that a difference between the two results comes from the intent.
    images.push_back({"cmyk-perceptual", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(pdf, w, h, "/DeviceCMYK", colourRamp(w, h, 4),
                                               "/Intent /Perceptual");
                      }});
    const std::pair<const char *, std::filesystem::path> rgbProfiles[] = {
        {"icc-adobe-rgb", kAdobeRgbProfile}, {"icc-prophoto", kProPhotoProfile}};
    // Each lambda keeps its own copy of the path, because the array lives only as long as this
    // call.
    for (const auto &[name, file] : rgbProfiles)
        images.push_back(
            {name, w, h, [w, h, file](PdfBuilder &pdf) {
                 // Without the profile the image falls back to /DeviceRGB, so add() still gives a
                 // usable image, though one that no longer exercises ICC conversion.
                 const int icc = addIccStream(pdf, file, 3, "/DeviceRGB");
                 return addFlateImage(
                     pdf, w, h, icc ? "[/ICCBased " + std::to_string(icc) + " 0 R]" : "/DeviceRGB",
                     colourRamp(w, h, 3));
             }});
    images.push_back({"icc-gray-l", w, h, [w, h](PdfBuilder &pdf) {
                          const int icc = addIccStream(pdf, kGrayLProfile, 1, "/DeviceGray");
                          return addFlateImage(pdf, w, h,
                                               icc ? "[/ICCBased " + std::to_string(icc) + " 0 R]"
                                                   : "/DeviceGray",
                                               colourRamp(w, h, 1));
                      }});
    // There is no /Decode entry, so the default mapping applies: the first byte spans L* 0 to 100
    // and the other two span /Range. Here byte 0 means -60 and byte 255 means 60 for a* and b*.
    images.push_back({"lab-d65", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(pdf, w, h,
                                               "[/Lab << /WhitePoint [0.9505 1 1.089] /Range "
                                               "[-60 60 -60 60] >>]",
                                               colourRamp(w, h, 3));
                      }});
    // Differs from lab-d65 in both white point and range: the same byte 255 in a* now means 100
    // instead of 60.
    images.push_back(
        {"lab-d50", w, h, [w, h](PdfBuilder &pdf) {
             return addFlateImage(
                 pdf, w, h, "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-100 100 -100 100] >>]",
                 colourRamp(w, h, 3));
         }});
    // The whole range Lab's eight bits span, which every reader decodes alike.
    images.push_back({"lab-d65-full-range", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(pdf, w, h,
                                               "[/Lab << /WhitePoint [0.9505 1 1.089] /Range "
                                               "[-128 127 -128 127] >>]",
                                               colourRamp(w, h, 3));
                      }});
    // The matrix lists the XYZ values of the three components one after the other. Their X parts
    // add up to 0.4497 + 0.3163 + 0.1845 = 0.9505, the X of the white point, so full red, green
    // and blue together give white.
    images.push_back({"cal-rgb", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(
                              pdf, w, h,
                              "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] "
                              "/Matrix [0.4497 0.2446 0.0252 0.3163 0.672 0.1412 0.1845 0.0833 "
                              "0.9227] >>]",
                              colourRamp(w, h, 3));
                      }});
    images.push_back({"cal-gray", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(
                              pdf, w, h, "[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 1.8 >>]",
                              colourRamp(w, h, 1));
                      }});
    // With exponent /N 1 the tint function is a straight line from /C0 to /C1: a tint of 0.5
    // becomes the CMYK colour 0, 0.4, 0.45, 0.05.
    images.push_back({"separation", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(
                              pdf, w, h,
                              "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                              "/C0 [0 0 0 0] /C1 [0 0.8 0.9 0.1] /N 1 >>]",
                              colourRamp(w, h, 1));
                      }});
    images.push_back({"devicen", w, h, [w, h](PdfBuilder &pdf) {
                          // The function starts with Cyan and Spot on the stack, Spot on top. It
                          // leaves Cyan untouched as C and turns Spot into M = 0.8, Y = 0.9 and K
                          // = 0.1 times its value, which are the four results /Range declares. It
                          // is a stream, so the colour space must refer to it by number.
                          const int fn = pdf.addStream(
                              "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                              "{ dup 0.8 mul exch dup 0.9 mul exch 0.1 mul }");
                          return addFlateImage(pdf, w, h,
                                               "[/DeviceN [/Cyan /Spot] /DeviceCMYK " +
                                                   std::to_string(fn) + " 0 R]",
                                               colourRamp(w, h, 2));
                      }});
    // The 15 is the highest index, not the number of entries, hence 16 for indices().
    images.push_back({"indexed-cmyk", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(
                              pdf, w, h, "[/Indexed /DeviceCMYK 15 " + hexOf(cmykPalette()) + "]",
                              indices(w, h, 16));
                      }});
    // The palette is 16 entries of three bytes, whichever base is used, so the fallback to
    // /DeviceRGB needs no other palette.
    images.push_back({"indexed-icc", w, h, [w, h](PdfBuilder &pdf) {
                          const int icc = addIccStream(pdf, kProPhotoProfile, 3, "/DeviceRGB");
                          const std::string base =
                              icc ? "[/ICCBased " + std::to_string(icc) + " 0 R]" : "/DeviceRGB";
                          return addFlateImage(pdf, w, h,
                                               "[/Indexed " + base + " 15 " +
                                                   hexOf(colourRamp(16, 1, 3)) + "]",
                                               indices(w, h, 16));
                      }});
    // Palette bytes are mapped to the ranges of the base space. The ramp fills only the first
    // component, so L* runs from 0 to 100 while a* and b* stay at byte 0, which is -80 here.
    images.push_back({"indexed-lab", w, h, [w, h](PdfBuilder &pdf) {
                          return addFlateImage(pdf, w, h,
                                               "[/Indexed [/Lab << /WhitePoint [0.9642 1 0.8249] "
                                               "/Range [-80 80 -80 80] >>] 15 " +
                                                   hexOf(colourRamp(16, 1, 3)) + "]",
                                               indices(w, h, 16));
                      }});
    images.push_back({"indexed-separation", w, h, [w, h](PdfBuilder &pdf) {
                          // A Separation base takes one byte an entry. Steps of 17 reach both ends
                          // of the tint range: 0 * 17 = 0 and 15 * 17 = 255.
                          std::string tints;
                          for (int i = 0; i < 16; ++i)
                              tints += static_cast<char>(i * 17);
                          return addFlateImage(
                              pdf, w, h,
                              "[/Indexed [/Separation /Spot /DeviceCMYK << /FunctionType 2 "
                              "/Domain [0 1] /C0 [0 0 0 0] /C1 [0.9 0.1 0 0.2] /N 1 >>] 15 " +
                                  hexOf(tints) + "]",
                              indices(w, h, 16));
                      }});
    return images;
}

} // namespace tt::test
