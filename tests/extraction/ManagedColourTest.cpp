/*
 * Builds small PDFs in memory, lets the engine decode their images, and compares the pixels with
 * what lcms2 gives for the same samples. A case adds its colour space to the builder, the file
 * goes to a temporary directory, and the engine hands its picture to a callback that copies the
 * RGB out. The reference takes the other way, from the raw samples straight through lcms2 with the
 * flags the engine is expected to use, so most comparisons are exact. Further tests cover the
 * plain formula, bands, palettes, inline and gray images, and threads that share one document.
 * Tests that need colour profiles from the system skip or leave out those checks when the profiles
 * are missing.
 */
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "extraction/PDFMgmtcls.h"
#include "imaging/SrgbTransform.h"
#include "support/ColourPdfs.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tt::extraction::ColourMode;
using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::imaging::PixmapView;
using tt::test::PdfBuilder;

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

// lcms2's own transform of samples into its sRGB; empty profile: the samples as they are. The
// colours of an image of imagePixels pixels (those of samples when 0) are worked out directly
// below the engine's threshold, from lcms2's table above it.
Bytes lcmsReference(const fs::path &profileFile, cmsUInt32Number format, int intent,
                    const Bytes &samples, int pixels, std::int64_t imagePixels = 0) {
    if (profileFile.empty())
        return samples;
    // With imagePixels at 0 the samples count as the whole image: 50 x 12 pixels give 600 to hold
    // against the threshold. The choice must match the engine's, since a table rounds differently
    // from direct calculation.
    const bool direct =
        (imagePixels > 0 ? imagePixels : pixels) < tt::extraction::ColourPlan::kDirectBelowPixels;
    cmsHPROFILE source = cmsOpenProfileFromFile(profileFile.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Four-channel input gets the engine's own grid size, because another grid would interpolate
    // to slightly different bytes. For gray and RGB the 0 leaves the choice to lcms2.
    const cmsUInt32Number table =
        T_CHANNELS(format) == 4 ? cmsFLAGS_GRIDPOINTS(tt::imaging::SrgbTransform::kCmykGridPoints)
                                : 0;
    // Black point compensation is set on both branches; only the optimisation flag differs.
    // NOOPTIMIZE makes lcms2 work out each colour through the full pipeline instead of a
    // precalculated table.
    cmsHTRANSFORM transform = cmsCreateTransform(source, format, srgb, TYPE_RGB_8, intent,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION |
                                                     (direct ? cmsFLAGS_NOOPTIMIZE : table));
    // The output has three bytes a pixel whatever the input has, so 600 CMYK pixels go from 2400
    // bytes to 1800. cmsDoTransform counts pixels, not bytes.
    Bytes out(static_cast<std::size_t>(pixels) * 3);
    cmsDoTransform(transform, samples.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
    // The handles are used unchecked, so the profile must be there and readable; tests look for
    // the profile files before they come here.
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

// The RGB of a picture of n = 4, row by row; its alpha must be opaque.
Bytes rgbOf(const PixmapView &view) {
    Bytes rgb;
    EXPECT_EQ(view.n, 4);
    // EXPECT_EQ does not end the function, and the loop below would read a wrong layout as four
    // bytes a pixel. The empty result also fails the caller's comparison.
    if (view.n != 4)
        return rgb;
    for (int y = 0; y < view.h; ++y) {
        // Rows start stride bytes apart, which may be more than w * 4.
        const std::uint8_t *row = view.samples + y * view.stride;
        for (int x = 0; x < view.w; ++x) {
            // Pixel x = 2 takes bytes 8, 9 and 10; byte 11 is its alpha, checked on the next line
            // and left out of the result.
            rgb.insert(rgb.end(), row + x * 4, row + x * 4 + 3);
            EXPECT_EQ(row[x * 4 + 3], 255);
        }
    }
    return rgb;
}

// The picture of image num of pdf, as the engine hands it over.
Bytes decodedRgb(const fs::path &pdf, int num, ColourMode mode = ColourMode::Managed) {
    // A new engine for each call, so nothing kept from one colour mode can reach the next decode
    // of the same file.
    CPDFMgmtcls engine;
    engine.set_colour_mode(mode);
    EXPECT_TRUE(engine.open_document(pdf));
    Bytes rgb;
    // The pixels are copied while the callback runs, so the result does not depend on how long the
    // engine keeps the pixmap. If no picture comes, rgb stays empty.
    EXPECT_TRUE(engine.image_picture(num, [&](const ExtractedPicture &p) {
        rgb = rgbOf(p.pixmap);
        return true;
    }));
    return rgb;
}

// The /N written here is what the PDF claims, and nothing checks it against the profile's bytes.
// The cases use this to embed broken profiles and ones with another component count. Returns the
// stream's object number, for iccSpace.
int addIcc(PdfBuilder &pdf, const std::string &profile, int n, const char *alternate) {
    return pdf.addFlateStream("/N " + std::to_string(n) + " /Alternate " + alternate, profile);
}

std::string iccSpace(int stream) {
    return "[/ICCBased " + std::to_string(stream) + " 0 R]";
}

// Puts the profile in a stream of its own and points the catalog's output intent to it. n should
// be the profile's component count, as it decides which device colour space the intent can speak
// for.
void setOutputIntent(PdfBuilder &pdf, const fs::path &profile, int n) {
    const int dest = pdf.addFlateStream("/N " + std::to_string(n), tt::test::fileBytes(profile));
    pdf.setCatalogEntries("/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX "
                          "/OutputConditionIdentifier (test) /DestOutputProfile " +
                          std::to_string(dest) + " 0 R >>]");
}

// One row of the table: how to build the image and which lcms2 transform must explain its pixels.
// The number of components selects both the sample generator and the lcms2 pixel format.
struct ColourCase {
    const char *name;
    int components;
    // The samples: bars of the process colours, or a ramp over every component.
    bool bars;
    // Puts the image's colour space (and an output intent) into pdf; returns the colour space.
    std::string (*space)(PdfBuilder &pdf);
    // Goes into the image's dictionary as it stands; the cases use it for /Intent.
    std::string extraEntries;
    // The profile the samples must have gone through; empty: untouched.
    fs::path expectedProfile;
    // Has to agree with the /Intent in extraEntries, and is relative colorimetric where a
    // converted case has none. It is not looked at when expectedProfile is empty.
    int intent;
};

using namespace tt::test;

// The space functions run inside the test body, after the check that the profiles exist, so
// building this table reads no profile file. They capture nothing, which lets them convert to
// plain function pointers.
const ColourCase kCases[] = {
    {"CmykBarsThroughTheSystemProfile", 4, true,
     [](PdfBuilder &) { return std::string("/DeviceCMYK"); }, "", kDefaultCmykProfile,
     INTENT_RELATIVE_COLORIMETRIC},
    {"CmykRampThroughTheSystemProfile", 4, false,
     [](PdfBuilder &) { return std::string("/DeviceCMYK"); }, "", kDefaultCmykProfile,
     INTENT_RELATIVE_COLORIMETRIC},
    {"CmykWithItsIntent", 4, false, [](PdfBuilder &) { return std::string("/DeviceCMYK"); },
     "/Intent /Perceptual", kDefaultCmykProfile, INTENT_PERCEPTUAL},
    {"CmykThroughTheOutputIntent", 4, false,
     [](PdfBuilder &pdf) {
         // The document's own CMYK output intent goes before the system's profile for DeviceCMYK.
         setOutputIntent(pdf, kPsCmykProfile, 4);
         return std::string("/DeviceCMYK");
     },
     "", kPsCmykProfile, INTENT_RELATIVE_COLORIMETRIC},
    {"RgbThroughAnRgbOutputIntent", 3, false,
     [](PdfBuilder &pdf) {
         setOutputIntent(pdf, kAdobeRgbProfile, 3);
         return std::string("/DeviceRGB");
     },
     "", kAdobeRgbProfile, INTENT_RELATIVE_COLORIMETRIC},
    {"RgbUntouchedBesideACmykOutputIntent", 3, false,
     [](PdfBuilder &pdf) {
         // A four-component intent says nothing about three-component samples, so the RGB must
         // come out byte for byte.
         setOutputIntent(pdf, kPsCmykProfile, 4);
         return std::string("/DeviceRGB");
     },
     "", "", 0},
    {"IccAdobeRgb", 3, false,
     [](PdfBuilder &pdf) {
         return iccSpace(addIcc(pdf, fileBytes(kAdobeRgbProfile), 3, "/DeviceRGB"));
     },
     "", kAdobeRgbProfile, INTENT_RELATIVE_COLORIMETRIC},
    {"IccProPhotoAbsolute", 3, false,
     [](PdfBuilder &pdf) {
         return iccSpace(addIcc(pdf, fileBytes(kProPhotoProfile), 3, "/DeviceRGB"));
     },
     "/Intent /AbsoluteColorimetric", kProPhotoProfile, INTENT_ABSOLUTE_COLORIMETRIC},
    {"IccCmykBeforeTheSystemProfile", 4, true,
     [](PdfBuilder &pdf) {
         // Here the embedded profile must win; the system's CMYK profile would give other colours.
         return iccSpace(addIcc(pdf, fileBytes(kPsCmykProfile), 4, "/DeviceCMYK"));
     },
     "", kPsCmykProfile, INTENT_RELATIVE_COLORIMETRIC},
    {"BrokenIccCmykAsDeviceCmyk", 4, false,
     [](PdfBuilder &pdf) { return iccSpace(addIcc(pdf, std::string(600, 'x'), 4, "/DeviceCMYK")); },
     "", kDefaultCmykProfile, INTENT_RELATIVE_COLORIMETRIC},
    {"BrokenIccRgbAsDeviceRgb", 3, false,
     [](PdfBuilder &pdf) { return iccSpace(addIcc(pdf, "acsp but no profile", 3, "/DeviceRGB")); },
     "", "", 0},
    {"IccWhoseProfileHasOtherComponents", 4, false,
     [](PdfBuilder &pdf) {
         // The stream says /N 4 but holds a three-component profile. It cannot take four-channel
         // samples, so the image must be treated as DeviceCMYK and go through the system's
         // profile.
         return iccSpace(addIcc(pdf, fileBytes(kAdobeRgbProfile), 4, "/DeviceCMYK"));
     },
     "", kDefaultCmykProfile, INTENT_RELATIVE_COLORIMETRIC},
};

class ManagedColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ManagedColourTest, SamplesComeOutAsLcmsOwnTransformMakesThem) {
    const ColourCase &c = GetParam();
    // One missing profile skips every case, even those that do not use it. GTEST_SKIP returns from
    // the test body at once.
    for (const fs::path &profile :
         {kDefaultCmykProfile, kPsCmykProfile, kAdobeRgbProfile, kProPhotoProfile})
        if (!fs::exists(profile))
            GTEST_SKIP() << profile << " is not installed";
    tt::test::TempDir dir;
    constexpr int kWidth = 50, kHeight = 12;
    const std::string samples =
        c.bars ? cmykBars(kWidth, kHeight) : colourRamp(kWidth, kHeight, c.components);
    PdfBuilder pdf;
    // Must come before addImage: it adds the streams whose object numbers the colour space string
    // refers to.
    const std::string space = c.space(pdf);
    const int image = pdf.addImage({.width = kWidth,
                                    .height = kHeight,
                                    .colorSpace = space,
                                    .samples = samples,
                                    .extraEntries = c.extraEntries});
    pdf.addPage(PdfBuilder::drawImage("Im", 0, 0, kWidth, kHeight), {.xobjects = {{"Im", image}}});
    pdf.write(dir.path() / "colour.pdf");

    // Samples of 600 pixels: 2400 bytes for four components, 1800 for three. The format given here
    // must fit that layout.
    const Bytes expected =
        lcmsReference(c.expectedProfile, c.components == 4 ? TYPE_CMYK_8 : TYPE_RGB_8, c.intent,
                      bytesOf(samples), kWidth * kHeight);
    // Exact equality, without a tolerance, so a change of flags, grid or intent on either side
    // shows up here.
    EXPECT_EQ(decodedRgb(dir.path() / "colour.pdf", image), expected);
}

INSTANTIATE_TEST_SUITE_P(Spaces, ManagedColourTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The library's own formula, for those who ask for it: process cyan is 00FFFF, magenta FF00FF,
// cyan and magenta 0000FF, and an ICC-based image's samples are its alternate's.
TEST(PlainColourTest, KeepsTheLibraryFormula) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    // Cyan, magenta, cyan + magenta, paper.
    const std::string cmyk("\xFF\0\0\0"
                           "\0\xFF\0\0"
                           "\xFF\xFF\0\0"
                           "\0\0\0\0",
                           16);
    // The length of 16 is given because the literal holds zero bytes, which would otherwise end
    // the string. Without black, each output value is 255 less its ink: FF 00 00 00 becomes 0,
    // 255, 255.
    const int image = pdf.addCmykImage(4, 1, cmyk);
    const std::string rgb = colourRamp(8, 2, 3);
    const int icc = pdf.addImage(
        {.width = 8,
         .height = 2,
         .colorSpace = iccSpace(addIcc(pdf, fileBytes(kAdobeRgbProfile), 3, "/DeviceRGB")),
         .samples = rgb});
    // The page draws nothing. The images are only listed as resources, and the tests ask for them
    // by object number.
    pdf.addPage("", {.xobjects = {{"A", image}, {"B", icc}}});
    pdf.write(dir.path() / "plain.pdf");
    EXPECT_EQ(decodedRgb(dir.path() / "plain.pdf", image, ColourMode::Plain),
              (Bytes{0, 255, 255, 255, 0, 255, 0, 0, 255, 255, 255, 255}));
    EXPECT_EQ(decodedRgb(dir.path() / "plain.pdf", icc, ColourMode::Plain), bytesOf(rgb));
    // A condition rather than a skip, so the checks of the plain formula above run on systems
    // without the profile too. The first call uses the default argument, Managed.
    if (fs::exists(kDefaultCmykProfile)) {
        EXPECT_NE(decodedRgb(dir.path() / "plain.pdf", image),
                  decodedRgb(dir.path() / "plain.pdf", image, ColourMode::Plain));
    }
}

// The other roads a picture takes to its pixels: in bands, through a palette, drawn inline, kept
// gray, and decoded by several threads on one document at once; each gives the managed colours.
class ManagedColourRoadsTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running.
    void SetUp() override {
        if (!fs::exists(kDefaultCmykProfile) || !fs::exists(kGrayLProfile))
            GTEST_SKIP() << "the CMYK or gray profile is not installed";
    }
    tt::test::TempDir dir;
};

TEST_F(ManagedColourRoadsTest, BandsPaletteInlineAndGrayGiveTheManagedColours) {
    // More than one band of decoded samples.
    constexpr int kWidth = 256, kHeight = 1100;
    // 256 x 1100 is 281,600 pixels, or 1,126,400 bytes of CMYK.
    const std::string ramp = colourRamp(kWidth, kHeight, 4);
    const Bytes expected =
        lcmsReference(kDefaultCmykProfile, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, bytesOf(ramp),
                      kWidth * kHeight);
    PdfBuilder pdf;
    const int banded = pdf.addCmykImage(kWidth, kHeight, ramp);
    // Sixteen inks, each pixel its entry: the palette converts, not the pixels.
    std::string inks, indices;
    // Entry i is pixel 37 * i of the ramp, which spreads the inks out: entry 15 comes from pixel
    // 555, at byte 2220.
    for (int i = 0; i < 16; ++i)
        inks += std::string(ramp.data() + i * 4 * 37, 4);
    // The indices run 0 to 15 four times over, so pixel 17 uses entry 1.
    for (int i = 0; i < 64; ++i)
        indices += static_cast<char>(i % 16);
    const int lookup = pdf.addStream("", inks);
    // The 15 in an /Indexed space is the highest index, not the count; the lookup stream holds 16
    // entries of 4 bytes.
    const int indexed =
        pdf.addImage({.width = 8,
                      .height = 8,
                      .colorSpace = "[/Indexed /DeviceCMYK 15 " + std::to_string(lookup) + " 0 R]",
                      .samples = indices});
    std::string grayRamp;
    for (int i = 0; i < 256; ++i)
        grayRamp += static_cast<char>(i);
    const int gray = pdf.addImage(
        {.width = 256,
         .height = 1,
         .colorSpace = iccSpace(addIcc(pdf, fileBytes(kGrayLProfile), 1, "/DeviceGray")),
         .samples = grayRamp});
    const std::string inlineCmyk = ramp.substr(0, 16 * 4);
    // Only the inline image is drawn, so it is the one picture that walking the page can hand
    // over.
    pdf.addPage(PdfBuilder::inlineImage(16, 1, "/CMYK", inlineCmyk, 0, 0, 16, 1),
                {.xobjects = {{"B", banded}, {"I", indexed}, {"G", gray}}});
    pdf.write(dir.path() / "roads.pdf");

    CPDFMgmtcls engine;
    // With a limit of 0 the large image is expected to arrive through p.bands instead of as one
    // pixmap.
    engine.set_whole_image_limit(0);
    ASSERT_TRUE(engine.open_document(dir.path() / "roads.pdf"));
    Bytes fromBands;
    int bandCount = 0;
    ASSERT_TRUE(engine.image_picture_in_bands(banded, [&](const ExtractedPicture &p) {
        EXPECT_TRUE(p.bands);
        if (!p.bands)
            return false;
        PixmapView band;
        // Ends on a failed call as well as on a band without rows. A failure half way leaves
        // fromBands short, which the comparison with expected reports.
        while (p.bands->nextBand(band) && band.h > 0) {
            ++bandCount;
            const Bytes rgb = rgbOf(band);
            fromBands.insert(fromBands.end(), rgb.begin(), rgb.end());
        }
        return true;
    }));
    // Without this, an engine that gave the whole image as one band would pass and the joins
    // between bands would go untested.
    EXPECT_GT(bandCount, 1);
    EXPECT_EQ(fromBands, expected);

    Bytes palette;
    ASSERT_TRUE(engine.image_picture(indexed, [&](const ExtractedPicture &p) {
        EXPECT_EQ(p.indexed.entries, 16);
        palette = rgbOf(p.pixmap);
        return true;
    }));
    // The reference sees 16 pixels, the size of the palette, and not the image's 64, because the
    // entries are what gets converted.
    const Bytes inkColours = lcmsReference(kDefaultCmykProfile, TYPE_CMYK_8,
                                           INTENT_RELATIVE_COLORIMETRIC, bytesOf(inks), 16);
    // An ASSERT, as the loop below forms iterators from i and would run past the end of a shorter
    // result.
    ASSERT_EQ(palette.size(), 64u * 3);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Bytes(palette.begin() + i * 3, palette.begin() + i * 3 + 3),
                  Bytes(inkColours.begin() + (i % 16) * 3, inkColours.begin() + (i % 16) * 3 + 3))
            << "pixel " << i;

    // A gray kept gray is sRGB's gray of the same lightness: its RGB's middle component.
    const Bytes grayAsRgb = lcmsReference(kGrayLProfile, TYPE_GRAY_8, INTENT_RELATIVE_COLORIMETRIC,
                                          bytesOf(grayRamp), 256);
    // The gray comparison allows a difference of 1, since the two sides reach the value by
    // different ways and may round apart. The loop also tests n, because a failed EXPECT_EQ does
    // not stop it from reading.
    ASSERT_TRUE(engine.image_picture(gray, [&](const ExtractedPicture &p) {
        EXPECT_EQ(p.pixmap.n, 1);
        EXPECT_TRUE(p.pixmap.colorspace.empty());
        for (int i = 0; i < 256 && p.pixmap.n == 1; ++i)
            EXPECT_NEAR(p.pixmap.samples[i], grayAsRgb[i * 3 + 1], 1) << "gray " << i;
        return true;
    }));
    // Guards the test itself: if gray 128 came out as 128, unconverted samples could pass the
    // check above.
    EXPECT_NE(grayAsRgb[128 * 3], 128) << "the profile is not sRGB's";

    Bytes inlineRgb;
    const CPDFMgmtcls::PictureSink keepInline = [&](const ExtractedPicture &p) {
        inlineRgb = rgbOf(p.pixmap);
        return true;
    };
    // Walking page 1 hands the inline image to the sink. It has no object number, so image_picture
    // cannot fetch it.
    EXPECT_TRUE(engine.page_placements(1, &keepInline).walked);
    EXPECT_EQ(inlineRgb, lcmsReference(kDefaultCmykProfile, TYPE_CMYK_8,
                                       INTENT_RELATIVE_COLORIMETRIC, bytesOf(inlineCmyk), 16));
}

TEST_F(ManagedColourRoadsTest, ThreadsOnOneDocumentShareItsTransforms) {
    constexpr int kWidth = 64, kHeight = 64, kImages = 8, kThreads = 4;
    PdfBuilder pdf;
    std::vector<int> images;
    std::vector<Bytes> expected;
    std::map<std::string, int> xobjects;
    // One stream serves the four odd-numbered images, so the threads meet on the same embedded
    // profile.
    const int icc = addIcc(pdf, fileBytes(kPsCmykProfile), 4, "/DeviceCMYK");
    for (int i = 0; i < kImages; ++i) {
        const std::string samples = PdfBuilder::pattern(kWidth, kHeight, 4, i);
        // Half through the system's profile, half through an embedded one.
        images.push_back(pdf.addImage({.width = kWidth,
                                       .height = kHeight,
                                       .colorSpace = i % 2 ? iccSpace(icc) : "/DeviceCMYK",
                                       .samples = samples}));
        // Worked out on the main thread before any other starts, so the references do not depend
        // on the concurrent work.
        expected.push_back(lcmsReference(i % 2 ? kPsCmykProfile : kDefaultCmykProfile, TYPE_CMYK_8,
                                         INTENT_RELATIVE_COLORIMETRIC, bytesOf(samples),
                                         kWidth * kHeight));
        xobjects["I" + std::to_string(i)] = images.back();
    }
    pdf.addPage("", {.xobjects = xobjects});
    pdf.write(dir.path() / "threads.pdf");

    // Declared before the threads and alive until they are joined, as the helpers work on its
    // document.
    CPDFMgmtcls owner;
    ASSERT_TRUE(owner.open_document(dir.path() / "threads.pdf"));
    std::mutex documentLock;
    // Sized in full beforehand. Each thread writes only to its own got[t], so the results need no
    // lock.
    std::vector<std::vector<Bytes>> got(kThreads, std::vector<Bytes>(kImages));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CPDFMgmtcls helper;
            // A helper that cannot share the document leaves its row empty, and the comparisons at
            // the end report it.
            if (!helper.share_document(owner))
                return;
            // Each thread starts one image further on: thread 1 takes 1 to 7 and then 0. Different
            // images are thus in work together while the same two profiles are in use.
            for (int i = 0; i < kImages; ++i)
                helper.image_picture(
                    images[(i + t) % kImages],
                    [&](const ExtractedPicture &p) {
                        got[t][(i + t) % kImages] = rgbOf(p.pixmap);
                        return true;
                    },
                    false, false, &documentLock);
        });
    // The results may be read only after every thread has ended.
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kImages; ++i)
            EXPECT_EQ(got[t][i], expected[i]) << "thread " << t << ", image " << i;
}

} // namespace
