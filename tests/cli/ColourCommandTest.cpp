/*
 * Runs the real program on small PDFs and compares the pictures it writes, component by component,
 * with colours worked out here. There are two references for the same CMYK bars: lcms2's managed
 * transform and the plain formula. SetUp writes the PDFs to a temporary folder, extract() runs the
 * command over that folder, and largestDifference() reduces a picture to one number to hold
 * against a tolerance. The remaining tests cover the notice about a missing profile, JPEGs that
 * are copied or converted, and a mode that is refused.
 */
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>
#include <lcms2.h>

#include "ProgramRunner.h"
#include "support/ColourPdfs.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

// Shared by the image put into the PDFs, both references and the comparison, which must agree on
// 40 * 8 = 320 pixels.
constexpr int kWidth = 40, kHeight = 8;

// lcms2's own relative colorimetric transform with black point compensation of the bars.
std::vector<std::uint8_t> managedBars() {
    const std::string bars = tt::test::cmykBars(kWidth, kHeight);
    // The default profile must be there for this to open. SetUp skips the test when it is not.
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(tt::test::kDefaultCmykProfile.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // An image this small has each colour worked out directly, without lcms2's table.
    cmsHTRANSFORM transform =
        cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    // Three bytes for each pixel, 960 in all. The transform below takes its size in pixels, not
    // bytes, so it gets 320.
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    cmsDoTransform(transform, bars.data(), rgb.data(), kWidth * kHeight);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    return rgb;
}

// The library's formula over the same bars.
std::vector<std::uint8_t> plainBars() {
    const std::string bars = tt::test::cmykBars(kWidth, kHeight);
    std::vector<std::uint8_t> rgb;
    // Four bytes make a pixel: C, M, Y, then K, which is added to each of the other three.
    for (std::size_t i = 0; i < bars.size(); i += 4) {
        // Through unsigned char, because plain char may be signed and a value of 200 would then
        // count as -56.
        const int k = static_cast<unsigned char>(bars[i + 3]);
        // Ink and black add up and are taken from white. C = 100 with K = 50 gives 255 - 150 =
        // 105; C = 200 with K = 100 adds up to 300, is capped at 255 and gives 0. Without the cap
        // the cast would wrap the negative result to a bright value.
        for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<std::uint8_t>(
                255 - std::min(255, static_cast<unsigned char>(bars[i + c]) + k)));
    }
    return rgb;
}

// The largest difference of any component between a picture and the expected RGB.
int largestDifference(const QImage &image, const std::vector<std::uint8_t> &rgb) {
    // A picture that failed to load has no size and ends here too. 256 is more than two bytes can
    // differ by, so no tolerance lets it pass, and the loop never reads outside either buffer.
    if (image.width() != kWidth || image.height() != kHeight)
        return 256;
    int largest = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // pixel() looks up the palette where there is one, so a GIF is compared by its colours
            // and not by its indexes.
            const QRgb pixel = image.pixel(x, y);
            // The reference has its rows end to end without padding: x = 2, y = 1 starts at byte
            // (40 + 2) * 3 = 126.
            const std::uint8_t *want = rgb.data() + (y * kWidth + x) * 3;
            largest =
                std::max({largest, std::abs(qRed(pixel) - want[0]),
                          std::abs(qGreen(pixel) - want[1]), std::abs(qBlue(pixel) - want[2])});
        }
    return largest;
}

class ColourCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so this holds for each test of the
        // fixture.
        if (!fs::exists(tt::test::kDefaultCmykProfile))
            GTEST_SKIP() << "libgs-common's CMYK profile is not installed";
        // Two files of CMYK bars and one without CMYK.
        fs::create_directories(dir.path() / "in");
        // Two files with CMYK, so that a notice given once for each file would be told from one
        // given once for the run.
        for (const char *name : {"a", "b"}) {
            PdfBuilder pdf;
            const int image =
                pdf.addCmykImage(kWidth, kHeight, tt::test::cmykBars(kWidth, kHeight));
            pdf.addPage("", {.xobjects = {{"Im", image}}});
            pdf.write(dir.path() / "in" / (std::string(name) + ".pdf"));
        }
        // Left alone in the folder by the test that needs a run without any CMYK.
        PdfBuilder rgb;
        const int image = rgb.addRgbImage(4, 4, PdfBuilder::gradient(4, 4, 3));
        rgb.addPage("", {.xobjects = {{"Im", image}}});
        rgb.write(dir.path() / "in" / "rgb.pdf");
    }

    // Runs the command over the whole input folder and returns its exit code and messages. Only
    // the images are asked for, so no rendered pages are written, and each caller names its own
    // output folder.
    ProgramRun extract(const std::vector<std::string> &options, const fs::path &out,
                       const ProgramRunner::Options &run = {}) {
        std::vector<std::string> arguments = {"extract", "--only", "images", "-o", out.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back((dir.path() / "in").string());
        return program.run(arguments, run);
    }

    // Must stay before program, which is built from its path: members are set up in the order they
    // are declared and destroyed in reverse.
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};
};

// Every format the command writes carries the managed colours; --colour plain the library's
// formula (GIF's palette holds the bars' few colours exactly, JPEG comes within its loss).
TEST_F(ColourCommandTest, EveryFormatGetsTheManagedColoursAndPlainTheFormula) {
    const std::vector<std::uint8_t> managed = managedBars(), plain = plainBars();
    // Proves the helper's guard first: an empty picture must come out as 256, or a file that can't
    // be read could pass below.
    ASSERT_GT(largestDifference(QImage(), managed), 255);
    struct Format {
        const char *name;
        const char *ext;
        int tolerance;
    };
    for (const Format &format : {Format{"png", "png", 0}, Format{"bmp", "bmp", 0},
                                 Format{"gif", "gif", 0}, Format{"jpeg", "jpg", 12}}) {
        for (const bool isPlain : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (isPlain ? " plain" : " managed"));
            // A folder for each run, such as png-m and png-p, so that no picture of an earlier run
            // is read by mistake.
            const fs::path out = dir.path() / (std::string(format.name) + (isPlain ? "-p" : "-m"));
            std::vector<std::string> options = {"-f", format.name};
            if (isPlain)
                options.insert(options.end(), {"--colour", "plain"});
            const ProgramRun r = extract(options, out);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const QImage image(QString::fromStdString(
                (out / (std::string("a-image-0003.") + format.ext)).string()));
            EXPECT_LE(largestDifference(image, isPlain ? plain : managed), format.tolerance);
            // Being close to the right reference proves little if the two are alike. More than 40
            // from the other one, well above JPEG's tolerance of 12, shows which conversion was
            // used.
            EXPECT_GT(largestDifference(image, isPlain ? managed : plain), 40);
        }
    }
}

TEST_F(ColourCommandTest, WithoutTheCmykProfileTheFormulaIsUsedAndSaidOnce) {
    // The variable names a profile inside the temporary folder that is never created.
    const ProgramRunner::Options missing{.environment = {"PDF_IMAGE_EXTRACTOR_CMYK_PROFILE=" +
                                                         (dir.path() / "no-such.icc").string()}};
    const ProgramRun r = extract({"-j", "2"}, dir.path() / "out", missing);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // PNG loses nothing, so the fallback must match the formula exactly.
    EXPECT_EQ(largestDifference(QImage(QString::fromStdString(
                                    (dir.path() / "out" / "b-image-0003.png").string())),
                                plainBars()),
              0);
    const std::string notice = "notice: CMYK images were converted by the plain formula";
    const std::size_t first = r.err.find(notice);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such.icc", first), std::string::npos) << r.err;
    // The search starts one past the first match and must find no second one.
    EXPECT_EQ(r.err.find(notice, first + 1), std::string::npos) << "said once: " << r.err;

    // Nothing to say when the profile was never wanted.
    const ProgramRun plain = extract({"--colour", "plain"}, dir.path() / "plain", missing);
    EXPECT_EQ(plain.err.find(notice), std::string::npos) << plain.err;
    // After this only rgb.pdf is left. The runs above needed both files, so they can't be removed
    // any earlier.
    fs::remove(dir.path() / "in" / "a.pdf");
    fs::remove(dir.path() / "in" / "b.pdf");
    const ProgramRun rgb = extract({}, dir.path() / "rgb", missing);
    EXPECT_EQ(rgb.err.find(notice), std::string::npos) << rgb.err;
}

// A JPEG in DeviceRGB is copied as it is stored, unless the document's RGB output intent gives
// its samples other colours: it is then decoded and converted like any other image.
TEST_F(ColourCommandTest, JpegIsCopiedUnlessAnOutputIntentChangesItsColours) {
    if (!fs::exists(tt::test::kAdobeRgbProfile))
        GTEST_SKIP() << "no RGB profile";
    const std::string pixels = PdfBuilder::gradient(kWidth, kHeight, 3);
    // The same pixels and size as the image added to the PDF below, so these are the bytes a plain
    // copy must give.
    const std::string stored = PdfBuilder::encodeJpeg(kWidth, kHeight, 3, pixels);
    for (const bool intent : {false, true}) {
        SCOPED_TRACE(intent ? "with an RGB output intent" : "without an output intent");
        PdfBuilder pdf;
        if (intent) {
            // /N gives the number of components of the profile, 3 for RGB. The object's number is
            // kept for the reference in the catalog.
            const int dest =
                pdf.addFlateStream("/N 3", tt::test::fileBytes(tt::test::kAdobeRgbProfile));
            pdf.setCatalogEntries("/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX "
                                  "/DestOutputProfile " +
                                  std::to_string(dest) + " 0 R >>]");
        }
        const int image = pdf.addJpegImage(kWidth, kHeight, 3, pixels);
        pdf.addPage("", {.xobjects = {{"Im", image}}});
        const fs::path in = dir.path() / (intent ? "intent" : "plain");
        // A folder apart from the fixture's "in", holding just this PDF.
        fs::create_directories(in);
        pdf.write(in / "photo.pdf");
        const fs::path out = in / "out";
        const ProgramRun r = program.run({"extract", "--only", "images", "-f", "jpeg", "-o",
                                          out.string(), (in / "photo.pdf").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The expected number is one higher with the intent, where the profile's stream is added
        // to the PDF ahead of the image.
        const std::string written = tt::test::fileBytes(
            out / ("photo-image-" + std::string(intent ? "0004" : "0003") + ".jpg"));
        // Without this an empty file would count as different from the stored JPEG and pass the
        // case with the intent.
        ASSERT_FALSE(written.empty());
        // One check for both cases: the bytes must be equal without an intent and must differ with
        // one.
        EXPECT_EQ(written == stored, !intent);
    }
}

TEST_F(ColourCommandTest, AnUnknownColourModeIsAUsageError) {
    const ProgramRun r = extract({"--colour", "exact"}, dir.path() / "out");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--colour takes 'managed' or 'plain', not 'exact'"), std::string::npos)
        << r.err;
    // The refusal comes before any work, so not even the output folder is created.
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

} // namespace
