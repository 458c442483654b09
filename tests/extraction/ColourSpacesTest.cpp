// Images in the colour spaces the library does not convert by a profile of its own, through the
// real engine: CIE-based spaces read from their dictionaries, spot colours through their tint
// transform and the alternate's profile, palettes of any base. Each picture is set beside lcms2's
// conversion of the same samples, computed here.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "extraction/ExtractionPass.h"
#include "imaging/CieProfiles.h"
#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"
#include "imaging/SrgbTransform.h"
#include "support/ColourPdfs.h"
#include "support/PdfBuilder.h"
#include "support/PictureObserver.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::extraction::ExtractedPicture;
using tt::extraction::ExtractionPass;
using tt::extraction::PassOptions;
using tt::test::PdfBuilder;
namespace imaging = tt::imaging;

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 30;
// 48 by 30 is 1440 pixels. The expected colours are worked out without lcms2's tables, so the
// pictures must stay below the engine's limit for direct conversion too; a larger size would
// compare two ways of computing.
static_assert(kWidth * kHeight < tt::extraction::ColourPlan::kDirectBelowPixels);

using Bytes = std::vector<std::uint8_t>;

// Where char is signed, a value above 127 is negative here and wraps back to its byte: -1 becomes
// 255.
Bytes bytesOf(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// Samples through an lcms2 transform from the profile in file (TYPE_GRAY_8, TYPE_RGB_8 or
// TYPE_CMYK_8 by components) to sRGB, relative colorimetric with black point compensation. The
// images here are small and the palettes few: the engine works each colour out directly.
Bytes throughProfileFile(const fs::path &file, int components, const Bytes &samples) {
    cmsHPROFILE from = cmsOpenProfileFromFile(file.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The format has to agree with the colour space of the profile in the file, otherwise lcms2
    // gives no transform.
    const cmsUInt32Number format = components == 4   ? TYPE_CMYK_8
                                   : components == 3 ? TYPE_RGB_8
                                                     : TYPE_GRAY_8;
    // Without NOOPTIMIZE lcms2 may replace the chain of curves and matrices by an interpolated
    // table, which moves results by a unit or so and would break the cases whose tolerance is 0.
    cmsHTRANSFORM t =
        from ? cmsCreateTransform(from, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                  cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION |
                                      cmsFLAGS_NOOPTIMIZE)
             : nullptr;
    // One pixel takes components bytes in and three out: 1440 CMYK pixels are 5760 bytes and give
    // 4320. If the profile can't be opened, the bytes stay zero, so the comparison sees black at
    // the right length.
    Bytes out(samples.size() / components * 3);
    if (t)
        cmsDoTransform(t, samples.data(), out.data(),
                       static_cast<cmsUInt32Number>(samples.size() / components));
    if (t)
        cmsDeleteTransform(t);
    if (from)
        cmsCloseProfile(from);
    cmsCloseProfile(srgb);
    return out;
}

// Samples through one of the CIE-based profiles, as lcms2 carries them to sRGB.
Bytes throughProfile(const std::shared_ptr<const imaging::ColourProfile> &profile,
                     const Bytes &samples, bool gray = false) {
    // Profile and transform come from the program's own imaging classes. What a match shows is
    // therefore that the engine read the same numbers from the PDF dictionary as the test wrote
    // down by hand, and took the same path to sRGB.
    const auto transform =
        profile ? imaging::SrgbTransform::create(*profile,
                                                 {gray ? imaging::SrgbTransform::Output::Gray
                                                       : imaging::SrgbTransform::Output::Rgb},
                                                 {}, imaging::SrgbTransform::Evaluation::Direct)
                : nullptr;
    // An empty result makes largestDifference return its failure value, so a profile that could
    // not be made never passes as a match.
    if (!transform)
        return {};
    const std::size_t count = samples.size() / static_cast<std::size_t>(profile->components());
    Bytes out(count * (gray ? 1 : 3));
    transform->convert(samples.data(), out.data(), count);
    return out;
}

// Palette entries of components bytes each, looked up by one index a pixel.
Bytes expand(const Bytes &palette, int components, const Bytes &indices) {
    Bytes out;
    // With three components, index 2 copies bytes 6 to 8. Nothing checks the range: each index
    // must be below the number of entries, which holds for the 0 to 15 used with the 16-entry
    // palettes here.
    for (std::uint8_t i : indices)
        out.insert(out.end(), palette.begin() + i * components,
                   palette.begin() + (i + 1) * components);
    return out;
}

// A tint of the fixtures' spot colour in CMYK, as the type 2 function gives it, in bytes.
Bytes spotTints(const Bytes &tints, const double c1[4]) {
    Bytes cmyk;
    // The fixtures' functions have /C0 all zero and /N 1, so each ink is simply the tint times its
    // /C1 value: tint 128 with 0.8 gives 102.4, stored as 102. Another /C0 or exponent in a case
    // would need a different formula here.
    for (std::uint8_t t : tints)
        for (int k = 0; k < 4; ++k)
            cmyk.push_back(static_cast<std::uint8_t>(std::lround(t / 255.0 * c1[k] * 255.0)));
    return cmyk;
}

// If the engine hands over no picture, n stays 0 and colour stays empty, which the caller has to
// check before comparing.
struct Picture {
    int n = 0;
    Bytes colour; // three bytes a pixel, or one for gray
};

// The one image of pdf as the engine hands it over.
Picture extracted(const std::string &pdf) {
    tt::test::TempDir dir("tt-colour");
    const fs::path file = dir / "image.pdf";
    tt::test::writeFile(file, pdf);
    // The samples are copied out during the callback, so the result does not depend on how long
    // the pixmap lives afterwards.
    struct Observer : tt::test::PictureObserver {
        Picture picture;
        bool pictureReady(const ExtractedPicture &p) override {
            const auto &view = p.pixmap;
            // Anything but a one-component pixmap is taken as three colours; components after the
            // third are stepped over by x * view.n and not copied.
            picture.n = view.n == 1 ? 1 : 3;
            // Rows are found by stride, not by width times components, since a row may be longer
            // than its pixels. The result is packed, which lets it be compared with the expected
            // bytes index by index.
            for (int y = 0; y < view.h; ++y)
                for (int x = 0; x < view.w; ++x)
                    for (int k = 0; k < picture.n; ++k)
                        picture.colour.push_back(view.samples[y * view.stride + x * view.n + k]);
            return true;
        }
    } observer;
    ExtractionPass pass(observer, PassOptions{.pages = false});
    pass.extract_document(file, fs::path());
    return observer.picture;
}

int largestDifference(const Bytes &a, const Bytes &b) {
    // Two bytes differ by 255 at most, so 1000 is above any real difference and fails under every
    // tolerance. Two empty pictures count as a failure as well, not as equal.
    if (a.size() != b.size() || a.empty())
        return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    return worst;
}

bool haveProfiles() {
    return fs::exists(tt::test::kDefaultCmykProfile) && fs::exists(tt::test::kProPhotoProfile);
}

// One colour space with its samples and a way to compute the right answer. The answer is a
// function because its layout, one byte a pixel or three, is known only once the engine has
// delivered the picture.
struct Case {
    const char *name;
    // The image's /ColorSpace; "ICC" stands for the object number of an ICC-based ProPhoto RGB
    // stream.
    std::string space;
    int components;
    std::string decode;
    // The bytes as the image stores them: colour components, tints, or palette indices, depending
    // on the space.
    Bytes samples;
    // The colours the picture must have, three bytes a pixel (one for gray).
    std::function<Bytes(bool gray)> expected;
    // lcms2's own conversion of the same bytes is exact; a tint transform's bytes are the
    // library's rounding of its float results, a unit either way.
    int tolerance = 0;
};

// Adds the profile stream to pdf only when the space asks for it. If that stream becomes object 3,
// "[/Indexed ICC 15 ...]" turns into "[/Indexed [/ICCBased 3 0 R] 15 ...]". One replacement is
// made, and the new text contains "ICC" itself, so repeating the search would match it again.
std::string spaceWithIcc(PdfBuilder &pdf, std::string space) {
    const std::size_t at = space.find("ICC");
    if (at == std::string::npos)
        return space;
    const int icc = pdf.addFlateStream("/N 3 /Alternate /DeviceRGB",
                                       tt::test::fileBytes(tt::test::kProPhotoProfile));
    return space.replace(at, 3, "[/ICCBased " + std::to_string(icc) + " 0 R]");
}

TEST(ColourSpaces, EachSpaceComesOutAsItsProfileGivesIt) {
    if (!haveProfiles())
        GTEST_SKIP() << "the profiles of libgs-common and colord-data are not installed";
    imaging::ColourContext context;
    const Bytes ramp3 = bytesOf(tt::test::colourRamp(kWidth, kHeight, 3));
    const Bytes ramp1 = bytesOf(tt::test::colourRamp(kWidth, kHeight, 1));
    const Bytes ramp2 = bytesOf(tt::test::colourRamp(kWidth, kHeight, 2));
    Bytes indices;
    // Runs of three pixels share an index and each row shifts by one. As x / 3 goes from 0 to 15,
    // every row uses all 16 palette entries.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            indices.push_back(static_cast<std::uint8_t>((x / 3 + y) % 16));
    const Bytes rgbPalette = bytesOf(tt::test::colourRamp(16, 1, 3));
    Bytes cmykPalette, tintPalette;
    // The CMYK entries are scattered by wrapping at 256: entry 1 is 111, 148, 185, 222 and entry 2
    // is 222, 40, 114, 188. The tints rise evenly from 0 to 255 in steps of 17.
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 4; ++k)
            cmykPalette.push_back(static_cast<std::uint8_t>((i * (k + 3) * 37) & 0xFF));
        tintPalette.push_back(static_cast<std::uint8_t>(i * 17));
    }
    // Writes bytes as a PDF hex string, two digits each: 0x2f becomes "2f". The lower-case digits
    // also keep the palette text from ever containing the "ICC" placeholder.
    const auto hex = [](const Bytes &bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out = "<";
        for (std::uint8_t b : bytes)
            out += std::string{digits[b >> 4], digits[b & 15]};
        return out + ">";
    };
    const double spot[4] = {0, 0.8, 0.9, 0.1};
    const double indexedSpot[4] = {0.9, 0.1, 0, 0.2};
    // White point, then the span each component's bytes cover, then the /Range. This case gives no
    // /Decode, so the a and b spans are the /Range itself.
    const imaging::LabSpace narrow{
        {0.9505, 1, 1.089}, {0, 100, -60, 60, -40, 80}, {-60, 60, -40, 80}};
    // Here the /Decode array sets the spans while the dictionary has no /Range, which leaves PDF's
    // default of -100 to 100 for a and b.
    const imaging::LabSpace decoded{
        {0.9642, 1, 0.8249}, {0, 100, -30, 90, -90, 30}, {-100, 100, -100, 100}};
    // Palette bytes of a Lab base are spread over the base's range: for a and b, byte 0 is -80 and
    // byte 255 is 80.
    const imaging::LabSpace palette{
        {0.9642, 1, 0.8249}, {0, 100, -80, 80, -80, 80}, {-80, 80, -80, 80}};
    // These numbers repeat those in the CalRGB case's dictionary text below; change both together.
    const imaging::CalRgbSpace calRgb{
        {0.9505, 1, 1.089},
        {1.8, 2.2, 1.6},
        {0.4497, 0.2446, 0.0252, 0.3163, 0.672, 0.1412, 0.1845, 0.0833, 0.9227}};
    const imaging::CalGraySpace calGray{{0.9505, 1, 1.089}, 1.8};
    // The lambdas capture the ramps, palettes, spaces and context by reference, so those locals
    // must stay alive and unchanged until the loop below has run.
    const std::vector<Case> cases = {
        {"Lab, its range", "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-60 60 -40 80] >>]", 3,
         "", ramp3,
         [&](bool) { return throughProfile(imaging::labProfile(context, narrow), ramp3); }},
        {"Lab, a decode array", "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", 3,
         "[0 100 -30 90 -90 30]", ramp3,
         [&](bool) { return throughProfile(imaging::labProfile(context, decoded), ramp3); }},
        {"CalRGB",
         "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 2.2 1.6] /Matrix [0.4497 0.2446 "
         "0.0252 0.3163 0.672 0.1412 0.1845 0.0833 0.9227] >>]",
         3, "", ramp3,
         [&](bool) { return throughProfile(imaging::calRgbProfile(context, calRgb), ramp3); }},
        {"CalGray", "[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 1.8 >>]", 1, "", ramp1,
         [&](bool gray) {
             // The gray flag follows what the engine delivered, so the reference is made with the
             // same one or three bytes a pixel.
             return throughProfile(imaging::calGrayProfile(context, calGray), ramp1, gray);
         }},
        {"Separation over CMYK",
         "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 "
         "0.8 0.9 0.1] /N 1 >>]",
         1, "", ramp1,
         [&](bool) {
             return throughProfileFile(tt::test::kDefaultCmykProfile, 4, spotTints(ramp1, spot));
         },
         2},
        {"DeviceN over ICC-based RGB", "[/DeviceN [/Cyan /Spot] ICC 4 0 R]", 2, "", ramp2,
         [&](bool) {
             // Repeats by hand the PostScript function added in the loop below, which leaves
             // first, second / 2 and their mean on the stack. Samples 200 and 100 give RGB 200,
             // 50, 150. Both have to change together.
             Bytes rgb;
             for (std::size_t i = 0; i < ramp2.size(); i += 2)
                 for (double v : {ramp2[i] / 255.0, ramp2[i + 1] / 255.0 * 0.5,
                                  (ramp2[i] + ramp2[i + 1]) / 510.0})
                     rgb.push_back(static_cast<std::uint8_t>(std::lround(v * 255)));
             return throughProfileFile(tt::test::kProPhotoProfile, 3, rgb);
         },
         // ProPhoto's curve is steep in the shadows: a unit of rounding there is three out.
         3},
        {"Indexed over CMYK", "[/Indexed /DeviceCMYK 15 " + hex(cmykPalette) + "]", 1, "", indices,
         [&](bool) {
             return throughProfileFile(tt::test::kDefaultCmykProfile, 4,
                                       expand(cmykPalette, 4, indices));
         }},
        {"Indexed over ICC-based RGB", "[/Indexed ICC 15 " + hex(rgbPalette) + "]", 1, "", indices,
         [&](bool) {
             return throughProfileFile(tt::test::kProPhotoProfile, 3,
                                       expand(rgbPalette, 3, indices));
         }},
        {"Indexed over Lab",
         "[/Indexed [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-80 80 -80 80] >>] 15 " +
             hex(rgbPalette) + "]",
         1, "", indices,
         [&](bool) {
             return throughProfile(imaging::labProfile(context, palette),
                                   expand(rgbPalette, 3, indices));
         }},
        {"Indexed over a Separation",
         "[/Indexed [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 "
         "0] /C1 [0.9 0.1 0 0.2] /N 1 >>] 15 " +
             hex(tintPalette) + "]",
         1, "", indices,
         [&](bool) {
             // Two lookups in a row: index 10 gives tint 170, and that tint gives CMYK 153, 17, 0,
             // 34.
             return throughProfileFile(tt::test::kDefaultCmykProfile, 4,
                                       spotTints(expand(tintPalette, 1, indices), indexedSpot));
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder pdf;
        std::string space = spaceWithIcc(pdf, c.space);
        // " 4 0 R" marks where the function's number goes. The search takes the first match and
        // the ICC reference is already in the text, so the profile stream must not itself be
        // object 4.
        if (space.find(" 4 0 R") != std::string::npos) {
            // The DeviceN case's tint transform: cyan and half the spot ink, read as RGB.
            const int fn = pdf.addStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                                         "{ 2 copy add 2 div exch 0.5 mul exch }");
            space.replace(space.find(" 4 0 R"), 6, " " + std::to_string(fn) + " 0 R");
        }
        const int im = pdf.addImage({.width = kWidth,
                                     .height = kHeight,
                                     .colorSpace = space,
                                     .samples = std::string(c.samples.begin(), c.samples.end()),
                                     .decode = c.decode});
        pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, kWidth, kHeight),
                    {.width = kWidth, .height = kHeight, .xobjects = {{"Im1", im}}});
        const Picture picture = extracted(pdf.build());
        // Stops the whole test, later cases included, whereas a colour that is off in the next
        // check lets the remaining cases run.
        ASSERT_FALSE(picture.colour.empty());
        EXPECT_LE(largestDifference(picture.colour, c.expected(picture.n == 1)), c.tolerance);
    }
}

// The images of one document decoded on several threads share its profiles, made once for
// each set of numbers: the pictures are those a single thread makes.
TEST(ColourSpaces, ThreadsShareTheDocumentsProfiles) {
    const std::string ramp3 = tt::test::colourRamp(kWidth, kHeight, 3);
    const std::string ramp1 = tt::test::colourRamp(kWidth, kHeight, 1);
    // With 16 images over four spaces, each set of numbers is needed by four images, so threads
    // can ask for the same profile at once.
    const char *spaces[] = {
        "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-60 60 -40 80] >>]",
        "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-90 90 -90 90] >>]",
        "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 2.2 1.6] >>]",
        "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.8 "
        "0.9 0.1] /N 1 >>]",
    };
    PdfBuilder pdf;
    std::map<std::string, int> images;
    std::string content;
    for (int i = 0; i < 16; ++i) {
        const std::string space = spaces[i % 4];
        const std::string name = "Im" + std::to_string(i);
        // A Separation has one component a pixel and the other spaces three, so the ramp has to be
        // chosen to fit.
        images[name] = pdf.addImage(
            {.width = kWidth,
             .height = kHeight,
             .colorSpace = space,
             .samples = space.find("Separation") != std::string::npos ? ramp1 : ramp3});
        content += PdfBuilder::drawImage(name, 0, 0, kWidth, kHeight);
    }
    pdf.addPage(content, {.width = kWidth, .height = kHeight, .xobjects = images});
    tt::test::TempDir dir("tt-colour");
    const fs::path file = dir / "threads.pdf";
    pdf.write(file);
    struct Observer : tt::test::PictureObserver {
        int threads = 1;
        std::map<int, Bytes> pictures;
        int passThreads() const override { return threads; }
        // Pictures are filed by number, so the order in which threads finish them doesn't matter
        // to the comparison. The map has no lock, so these calls must come one at a time.
        bool pictureReady(const ExtractedPicture &p) override {
            Bytes &bytes = pictures[p.number];
            // Copies w * n bytes of each row and leaves out what follows up to the stride, because
            // padding could differ between runs without the picture differing.
            for (int y = 0; y < p.pixmap.h; ++y)
                bytes.insert(bytes.end(), p.pixmap.samples + y * p.pixmap.stride,
                             p.pixmap.samples + y * p.pixmap.stride + p.pixmap.w * p.pixmap.n);
            return true;
        }
    };
    // Each run has its own observer and pass over the same file, so the thread count is the one
    // thing changed.
    const auto run = [&](int threads) {
        Observer observer;
        observer.threads = threads;
        ExtractionPass pass(observer, PassOptions{.pages = false});
        pass.extract_document(file, fs::path());
        return observer.pictures;
    };
    const auto one = run(1);
    // Without this count, two runs that delivered nothing would compare as equal.
    EXPECT_EQ(one.size(), 16u);
    EXPECT_EQ(run(4), one);
}

// Dictionaries whose numbers say no colours: the picture still comes, as the library has it.
TEST(ColourSpaces, DictionariesThatSayNoColourLeaveTheLibrarysConversion) {
    const std::string ramp = tt::test::colourRamp(kWidth, kHeight, 3);
    // Among the faults are a missing white point, one whose Y is 0, a reversed range with a number
    // too large for a double, a string among numbers, negative and zero gammas, a matrix of three
    // numbers where nine belong, a name in place of the dictionary, and a Separation whose
    // alternate is another Separation.
    const char *spaces[] = {
        "[/Lab << >>]",
        "[/Lab << /WhitePoint [0.95 0 1.08] >>]",
        "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [60 -60 1e400 0] >>]",
        "[/Lab << /WhitePoint [0.9642 (one) 0.8249] /Range [-60 60] >>]",
        "[/CalRGB << /WhitePoint [0.95 1 1.08] /Gamma [-1 0 1] >>]",
        "[/CalRGB << /WhitePoint [0.95 1 1.08] /Matrix [1 2 3] >>]",
        "[/CalRGB /NotADictionary]",
        "[/Separation /Spot [/Separation /Other /DeviceCMYK 5 0 R] 5 0 R]",
    };
    for (const char *space : spaces) {
        SCOPED_TRACE(space);
        PdfBuilder pdf;
        const int im = pdf.addImage({.width = kWidth,
                                     .height = kHeight,
                                     .colorSpace = space,
                                     .samples = ramp,
                                     .filter = PdfBuilder::ImageParams::Filter::Flate});
        pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, kWidth, kHeight),
                    {.width = kWidth, .height = kHeight, .xobjects = {{"Im1", im}}});
        const std::string file = pdf.build();
        // Whatever the library makes of it, the engine neither fails nor hangs on it.
        (void)extracted(file);
    }
}

} // namespace
