/*
 * Compares the RGB of a CMYK picture, as the engine saves it to PNG and as the decoder returns it,
 * with what lcms2 gives directly. The test writes a one-page PDF of bars, takes the image along
 * both paths and passes each result to one helper. That helper transforms the same bars itself, so
 * both paths must match it exactly.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>
#include <lcms2.h>

#include "extraction/ImageColour.h"
#include "extraction/PDFMgmtcls.h"
#include "extraction/ui/PictureDecoder.h"
#include "extraction/ui/ThumbnailList.h"
#include "support/ColourPdfs.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace {

using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::test::PdfBuilder;

constexpr int kWidth = 40, kHeight = 8;

// The picture's RGB against lcms2's own transform of the bars, component by component.
void expectManagedBars(const QImage &picture) {
    // A null or wrongly sized picture stops here, before pixel() could read out of range. The
    // fatal assertion leaves only this helper, so the test still goes on to its next step.
    ASSERT_EQ(picture.size(), QSize(kWidth, kHeight));
    const std::string bars = tt::test::cmykBars(kWidth, kHeight);
    static_assert(kWidth * kHeight < tt::extraction::ColourPlan::kDirectBelowPixels);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(tt::test::kDefaultCmykProfile.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The match is exact, so intent and flags matter: cmsFLAGS_NOOPTIMIZE keeps lcms2 from
    // replacing the transform with a precalculated approximation.
    cmsHTRANSFORM transform =
        cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    cmsDoTransform(transform, bars.data(), rgb.data(), kWidth * kHeight);
    // Released before the comparisons, since a failed assertion returns at once.
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Rows are packed without padding: x = 5, y = 2 starts at byte (2 * 40 + 5) * 3 = 255.
            const std::uint8_t *want = rgb.data() + (y * kWidth + x) * 3;
            const QRgb got = picture.pixel(x, y);
            ASSERT_EQ(qRed(got), want[0]) << x << "," << y;
            ASSERT_EQ(qGreen(got), want[1]) << x << "," << y;
            ASSERT_EQ(qBlue(got), want[2]) << x << "," << y;
        }
}

// What the wizard shows of a CMYK image: the scratch file its thumbnail is made from, and the
// full-size view decoded again from the PDF, both in the managed colours.
TEST(ManagedColourView, ThumbnailFileAndFullSizeViewShowTheManagedColours) {
    if (!std::filesystem::exists(tt::test::kDefaultCmykProfile))
        GTEST_SKIP() << "libgs-common's CMYK profile is not installed";
    tt::test::TempDir dir;
    PdfBuilder pdf;
    // The returned number identifies the image in the page's resources, in save_image and in
    // decode.
    const int image = pdf.addCmykImage(kWidth, kHeight, tt::test::cmykBars(kWidth, kHeight));
    pdf.addPage("", {.xobjects = {{"Im", image}}});
    pdf.write(dir.path() / "bars.pdf");

    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(dir.path() / "bars.pdf"));
    ASSERT_TRUE(engine.save_image(image, dir.path() / "tmp.png"));
    // An unreadable file loads as a null QImage, which fails the helper's size check.
    expectManagedBars(QImage(QString::fromStdString((dir.path() / "tmp.png").string())));

    const QImage view = tt::extraction::PictureDecoder::decode(
        {dir.path() / "bars.pdf", ExtractedPicture::Kind::Image, image});
    expectManagedBars(view);
}

} // namespace
