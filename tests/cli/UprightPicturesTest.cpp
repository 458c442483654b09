// --upright through the real executable: each image saved as its page shows it, checked pixel
// by pixel against the render of that page; what cannot be turned exactly stays as stored.
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "cli/JsonLine.h"
#include "support/PdfBuilder.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

// 4 x 3 pixels, no two alike and none near white, so every pixel can be found on the page.
constexpr int kW = 4, kH = 3;
std::string cellColours() {
    std::string rgb;
    for (int i = 0; i < kW * kH; ++i) {
        rgb += static_cast<char>(30 + 60 * (i % 3));
        rgb += static_cast<char>(20 + 50 * ((i / 3) % 4));
        rgb += static_cast<char>(i < 6 ? 40 : 170);
    }
    return rgb;
}

// The eight ways to draw the image 60 x 45 points large (15 a pixel) inside a 200-point page,
// as the content stream's matrix, with how the page shows it (before the page's /Rotate):
// mirrored left to right or not, then turned clockwise.
struct Placement {
    const char *what;
    double a, b, c, d, e, f;
    bool mirrored;
    int turns;
};
const Placement kPlacements[] = {
    {"as stored", 60, 0, 0, 45, 50, 50, false, 0},
    {"turned 90 clockwise", 0, -60, 45, 0, 50, 110, false, 1},
    {"turned 180", -60, 0, 0, -45, 110, 95, false, 2},
    {"turned 270 clockwise", 0, 60, -45, 0, 95, 50, false, 3},
    {"mirrored", -60, 0, 0, 45, 110, 50, true, 0},
    {"mirrored, turned 90", 0, 60, 45, 0, 50, 50, true, 1},
    {"flipped top to bottom", 60, 0, 0, -45, 50, 95, true, 2},
    {"mirrored, turned 270", 0, -60, -45, 0, 95, 110, true, 3},
};
const int kRotations[] = {0, 90, 180, 270};

std::string nameOf(bool mirrored, int turns) {
    if (turns == 0)
        return mirrored ? "mirror" : "upright";
    return std::string(mirrored ? "mirror-" : "") + "turn-" + std::to_string(turns * 90);
}

std::string matrixContent(double a, double b, double c, double d, double e, double f,
                          const std::string &name) {
    char text[160];
    std::snprintf(text, sizeof text, "q %g %g %g %g %g %g cm /%s Do Q\n", a, b, c, d, e, f,
                  name.c_str());
    return text;
}

// Each picture of the image region of a white page render: the box of its non-white pixels.
QRect drawnBox(const QImage &page) {
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Every pixel of picture is the colour the page shows in the middle of that pixel's cell.
void expectMatchesRender(const QImage &picture, const QImage &page, const std::string &what) {
    const QRect box = drawnBox(page);
    ASSERT_FALSE(box.isEmpty()) << what;
    ASSERT_FALSE(picture.isNull()) << what;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int px = box.x() + static_cast<int>((x + 0.5) * box.width() / picture.width());
            const int py = box.y() + static_cast<int>((y + 0.5) * box.height() / picture.height());
            const QRgb want = page.pixel(px, py), got = picture.pixel(x, y);
            const bool close = std::abs(qRed(want) - qRed(got)) <= 2 &&
                               std::abs(qGreen(want) - qGreen(got)) <= 2 &&
                               std::abs(qBlue(want) - qBlue(got)) <= 2;
            ASSERT_TRUE(close) << what << ": pixel " << x << "," << y << " is " << std::hex << got
                               << ", the page shows " << want;
        }
}

class UprightPicturesTest : public ::testing::TestWithParam<int> {
protected:
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};

    ProgramRun run(const std::string &arguments) {
        return program.shell(ProgramRunner::quoted(ProgramRunner::executable()) + " " + arguments);
    }

    // One page for every placement and page rotation, each drawing an image object of its own
    // (object 3 + page index): the pages in the order of kRotations, then kPlacements.
    fs::path placementsPdf() {
        PdfBuilder pdf;
        std::vector<int> images;
        for (std::size_t i = 0; i < std::size(kRotations) * std::size(kPlacements); ++i)
            images.push_back(pdf.addRgbImage(kW, kH, cellColours()));
        std::size_t next = 0;
        for (int rotate : kRotations)
            for (const Placement &p : kPlacements)
                pdf.addPage(matrixContent(p.a, p.b, p.c, p.d, p.e, p.f, "Im"),
                            {.rotate = rotate, .xobjects = {{"Im", images[next++]}}});
        pdf.write(dir / "placed.pdf");
        return dir / "placed.pdf";
    }
};

// Each of the eight placements on pages of every /Rotate comes out as the page shows it, on
// one thread (the image's rows come in bands, gathered to be turned) and on several (held
// whole); list names the orientation of each.
TEST_P(UprightPicturesTest, EveryQuarterTurnAndMirrorComesOutAsThePageShowsIt) {
    const fs::path pdf = placementsPdf();
    const ProgramRun r = run("extract --upright -j " + std::to_string(GetParam()) + " '" +
                             pdf.string() + "' -o '" + (dir / "out").string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ProgramRun listed = run("list --json '" + pdf.string() + "'");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> rows = tt::test::linesOf(listed.out);
    ASSERT_EQ(rows.size(), std::size(kRotations) * std::size(kPlacements));

    int page = 0;
    for (int rotate : kRotations)
        for (const Placement &p : kPlacements) {
            ++page;
            const std::string what =
                std::string(p.what) + " on a page with /Rotate " + std::to_string(rotate);
            char pageName[64], imageName[64];
            std::snprintf(pageName, sizeof pageName, "placed-page-%03d.png", page);
            std::snprintf(imageName, sizeof imageName, "placed-image-%04d.png", page + 2);
            const QImage render = tt::test::decodeWithQt(dir / "out" / pageName);
            const QImage picture = tt::test::decodeWithQt(dir / "out" / imageName);
            const bool sideways = (p.turns + rotate / 90) % 2 == 1;
            EXPECT_EQ(picture.width(), sideways ? kH : kW) << what;
            expectMatchesRender(picture, render, what);

            const auto row = tt::cli::JsonLine::parse(rows[static_cast<std::size_t>(page - 1)]);
            ASSERT_TRUE(row) << rows[static_cast<std::size_t>(page - 1)];
            EXPECT_EQ(row->at("orientation"), nameOf(p.mirrored, (p.turns + rotate / 90) % 4))
                << what;
        }
}

INSTANTIATE_TEST_SUITE_P(Threads, UprightPicturesTest, ::testing::Values(1, 4));

class UprightMasksAndInlineTest : public UprightPicturesTest {};

// An inline image turns as its page draws it, and a soft mask saved on its own turns with the
// image it masks: each mask pixel stays with the image pixel it belongs to.
TEST_F(UprightMasksAndInlineTest, InlineImagesAndMasksTurnWithTheirPlacement) {
    PdfBuilder pdf;
    std::string alpha;
    for (int i = 0; i < kW * kH; ++i)
        alpha += static_cast<char>(10 + 20 * i);
    const int masked = pdf.addRgbImageWithSoftMask(kW, kH, cellColours(), alpha);
    // Turned a quarter clockwise as a whole, the inline image's own matrix inside.
    pdf.addPage("q 0 -1 1 0 0 200 cm\n" +
                    PdfBuilder::inlineImage(kW, kH, "/RGB", cellColours(), 50, 50, 60, 45) + "Q\n",
                {.rotate = 180});
    pdf.addPage(matrixContent(0, 60, 45, 0, 50, 50, "M"), {.xobjects = {{"M", masked}}});
    pdf.write(dir / "masked.pdf");
    const ProgramRun r = run("extract --upright '" + (dir / "masked.pdf").string() + "' -o '" +
                             (dir / "out").string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    expectMatchesRender(tt::test::decodeWithQt(dir / "out" / "masked-page-001-inline-1.png"),
                        tt::test::decodeWithQt(dir / "out" / "masked-page-001.png"),
                        "the inline image");

    const QImage image = tt::test::decodeWithQt(
        dir / "out" / ("masked-image-000" + std::to_string(masked) + ".png"));
    const QImage mask = tt::test::decodeWithQt(
        dir / "out" / ("masked-image-000" + std::to_string(masked - 1) + ".png"));
    ASSERT_EQ(image.size(), QSize(kH, kW));
    ASSERT_EQ(mask.size(), image.size());
    const std::string rgb = cellColours();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int source = (qGray(mask.pixel(x, y)) - 10) / 20;
            ASSERT_TRUE(source >= 0 && source < kW * kH) << x << "," << y;
            EXPECT_EQ(qRed(image.pixel(x, y)),
                      static_cast<std::uint8_t>(rgb[static_cast<std::size_t>(source) * 3]))
                << x << "," << y;
            EXPECT_EQ(qGreen(image.pixel(x, y)),
                      static_cast<std::uint8_t>(rgb[static_cast<std::size_t>(source) * 3 + 1]))
                << x << "," << y;
        }
}

class UprightLeftAsStoredTest : public UprightPicturesTest {};

// What can't be turned pixel for pixel stays as stored, and says how it is drawn: a turn by
// another angle, a skew, and the stored bytes of a copied JPEG. Without --upright nothing turns.
TEST_F(UprightLeftAsStoredTest, OtherAnglesSkewsAndStoredBytesStayAsStored) {
    PdfBuilder pdf;
    const int angled = pdf.addRgbImage(kW, kH, cellColours());
    const int skewed = pdf.addRgbImage(kW, kH, cellColours());
    const std::string jpegPixels = PdfBuilder::pattern(16, 8, 3, 7);
    const int jpeg = pdf.addJpegImage(16, 8, 3, jpegPixels);
    const int turned = pdf.addRgbImage(kW, kH, cellColours());
    const double c30 = std::cos(M_PI / 6) * 60, s30 = std::sin(M_PI / 6) * 60;
    pdf.addPage(matrixContent(c30, -s30, s30 * 0.75, c30 * 0.75, 40, 120, "A") +
                    matrixContent(60, 0, 30, 45, 20, 20, "S") +
                    matrixContent(0, -64, 32, 0, 120, 180, "J") +
                    matrixContent(0, -60, 45, 0, 120, 60, "T"),
                {.xobjects = {{"A", angled}, {"S", skewed}, {"J", jpeg}, {"T", turned}}});
    pdf.write(dir / "kept.pdf");
    const std::string file = "'" + (dir / "kept.pdf").string() + "'";

    const ProgramRun listed = run("list " + file);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find(" turn-30.0 "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" skewed "), std::string::npos) << listed.out;

    ASSERT_EQ(run("extract --upright -f jpeg --only images " + file + " -o '" +
                  (dir / "jpeg").string() + "'")
                  .exitCode,
              0);
    const std::string stored = PdfBuilder::encodeJpeg(16, 8, 3, jpegPixels);
    EXPECT_EQ(tt::test::readFile(dir / "jpeg" / ("kept-image-000" + std::to_string(jpeg) + ".jpg")),
              stored);
    ASSERT_EQ(run("extract --upright -f original --only images " + file + " -o '" +
                  (dir / "original").string() + "'")
                  .exitCode,
              0);
    EXPECT_EQ(
        tt::test::readFile(dir / "original" / ("kept-image-000" + std::to_string(jpeg) + ".jpg")),
        stored);
    // What -f original writes as PNG is no stored form: it turns.
    EXPECT_EQ(tt::test::decodeWithQt(dir / "original" /
                                     ("kept-image-000" + std::to_string(turned) + ".png"))
                  .size(),
              QSize(kH, kW));

    ASSERT_EQ(
        run("extract --upright --only images " + file + " -o '" + (dir / "png").string() + "'")
            .exitCode,
        0);
    ASSERT_EQ(
        run("extract --only images " + file + " -o '" + (dir / "plain").string() + "'").exitCode,
        0);
    const auto image = [&](const char *folder, int object) {
        return tt::test::decodeWithQt(dir / folder /
                                      ("kept-image-000" + std::to_string(object) + ".png"));
    };
    for (int object : {angled, skewed}) {
        EXPECT_EQ(image("png", object).size(), QSize(kW, kH)) << object;
        EXPECT_EQ(image("png", object), image("plain", object)) << object;
    }
    EXPECT_EQ(image("png", turned).size(), QSize(kH, kW));
    EXPECT_EQ(image("plain", turned).size(), QSize(kW, kH));
}

} // namespace
