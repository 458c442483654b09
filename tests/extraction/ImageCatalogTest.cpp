// The image list of a PDF: pages, placements and dictionary facts, on a file built here.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/ImageCatalog.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::extraction::ImageCatalog;
using tt::test::PdfBuilder;

namespace {

// Builds small PDFs, reads each with ImageCatalog and compares the entries found with what was put
// in. The main test pairs catalogFixture with a table of Expected rows: the order of the fixture's
// calls decides the object numbers and the row order, so the two must change together. The other
// tests write their own files for single cases: an image inside a form, a document without a page
// tree, and files that are locked or no PDF.
struct Expected {
    int object; // 0: inline
    std::string role;
    // Counted from 1, each page once however often it draws the image; empty for an image that is
    // never drawn.
    std::vector<int> pages;
    int width, height;
    std::string colorSpace;
    int components, bpc;
    std::vector<std::string> filters;
    long xPpi, yPpi; // 0: never drawn
    // Object number of the soft mask, 0 for none: the row of object 5 names 4.
    int softMask;
    int mask;
    bool colorKey;
};

// Three pages. Objects: 3 RGB 40x20 (pages 1 and 3, largest at 40x20 pt), 4 the gray soft
// mask of 5 (RGB 10x10 drawn at 72x36 pt), 6 RGB 4x4 with a colour-key mask, 7 a stencil mask
// drawn at 16x16 pt, 8 a gray image no page draws; page 3 also has an inline 2x2 gray image
// drawn at 1x1 pt.
fs::path catalogFixture(const fs::path &dir, std::size_t *storedSizeOf3) {
    PdfBuilder pdf;
    const std::string rgb = PdfBuilder::gradient(40, 20, 3);
    const int wide = pdf.addRgbImage(40, 20, rgb);
    const int masked = pdf.addRgbImageWithSoftMask(10, 10, PdfBuilder::gradient(10, 10, 3),
                                                   PdfBuilder::gradient(10, 10, 1));
    // The /Mask array holds a lowest and highest sample for each of the three components. It names
    // no mask object, so the row expects colorKey true but mask 0.
    const int keyed = pdf.addImage({.width = 4,
                                    .height = 4,
                                    .samples = PdfBuilder::gradient(4, 4, 3),
                                    .extraEntries = "/Mask [0 10 0 10 0 10]"});
    // One bit per pixel, so each of the 8 rows is one byte.
    const int stencil = pdf.addStencilMask(8, 8, std::string(8, '\x0F'));
    // The number is not kept because no page refers to this image; it must still be listed, with
    // no pages and a resolution of 0.
    pdf.addGrayImage(3, 3, PdfBuilder::gradient(3, 3, 1));
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 40, 20) + "0 0 1 rg " +
                    PdfBuilder::drawImage("S", 50, 50, 16, 16),
                {.xobjects = {{"A", wide}, {"S", stencil}}});
    pdf.addPage(PdfBuilder::drawImage("M", 0, 0, 72, 36) +
                    PdfBuilder::drawImage("K", 100, 100, 4, 4),
                {.xobjects = {{"M", masked}, {"K", keyed}}});
    // Half the size of page 1's placement, which would give 40 / (20 / 72) = 144 ppi. The table
    // expects 72, so the larger placement decides.
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 20, 10) +
                    PdfBuilder::inlineImage(2, 2, "/G", "\x10\x20\x30\x40", 5, 5, 1, 1),
                {.xobjects = {{"A", wide}}});
    *storedSizeOf3 = PdfBuilder::deflate(rgb).size();
    pdf.write(dir / "catalog.pdf");
    return dir / "catalog.pdf";
}

TEST(ImageCatalog, ListsEveryImageWithPagesResolutionAndDictionaryFacts) {
    tt::test::TempDir dir;
    std::size_t storedSizeOf3 = 0;
    ImageCatalog catalog;
    ASSERT_TRUE(catalog.read(catalogFixture(dir.path(), &storedSizeOf3)));
    EXPECT_EQ(catalog.pageCount(), 3);

    // Rows follow the first page that draws the image and the drawing order there, with the soft
    // mask after its page's drawn images and the undrawn image last. Resolution is pixels over
    // inches on each axis: object 5 has 10 pixels across 72 pt and 10 down 36 pt, hence 10 and 20.
    const Expected expected[] = {
        {3, "image", {1, 3}, 40, 20, "DeviceRGB", 3, 8, {"FlateDecode"}, 72, 72, 0, 0, false},
        {7, "stencil", {1}, 8, 8, "", 1, 1, {"FlateDecode"}, 36, 36, 0, 0, false},
        {5, "image", {2}, 10, 10, "DeviceRGB", 3, 8, {"FlateDecode"}, 10, 20, 4, 0, false},
        {6, "image", {2}, 4, 4, "DeviceRGB", 3, 8, {"FlateDecode"}, 72, 72, 0, 0, true},
        // A soft mask is where its image is, at its size.
        {4, "smask", {2}, 10, 10, "DeviceGray", 1, 8, {"FlateDecode"}, 10, 20, 0, 0, false},
        {0, "image", {3}, 2, 2, "DeviceGray", 1, 8, {}, 144, 144, 0, 0, false},
        {8, "image", {}, 3, 3, "DeviceGray", 1, 8, {"FlateDecode"}, 0, 0, 0, 0, false},
    };
    const auto &entries = catalog.entries();
    // Must stop the test on a mismatch, since the loop and the checks after it index both lists by
    // position.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Expected &x = expected[i];
        const ImageCatalog::Entry &e = entries[i];
        SCOPED_TRACE("row " + std::to_string(i) + ", object " + std::to_string(x.object));
        EXPECT_EQ(e.object, x.object);
        // An inline image has no object number, so its index tells it apart; the fixture's only
        // one is number 1.
        EXPECT_EQ(e.inlineIndex, x.object ? 0 : 1);
        EXPECT_EQ(e.role, x.role);
        EXPECT_EQ(e.pages, x.pages);
        EXPECT_EQ(e.facts.width, x.width);
        EXPECT_EQ(e.facts.height, x.height);
        EXPECT_EQ(e.facts.colorSpace, x.colorSpace);
        EXPECT_EQ(e.facts.components, x.components);
        EXPECT_EQ(e.facts.bitsPerComponent, x.bpc);
        EXPECT_EQ(e.facts.filters, x.filters);
        EXPECT_EQ(std::lround(e.xPpi), x.xPpi);
        EXPECT_EQ(std::lround(e.yPpi), x.yPpi);
        EXPECT_EQ(e.facts.softMask, x.softMask);
        EXPECT_EQ(e.facts.mask, x.mask);
        EXPECT_EQ(e.facts.colorKeyMask, x.colorKey);
    }
    // The compressed length, not the 40 * 20 * 3 = 2400 bytes of samples.
    EXPECT_EQ(entries[0].facts.storedSize, static_cast<std::int64_t>(storedSizeOf3));
    // The inline image's data is stored in the content stream, unfiltered.
    EXPECT_EQ(entries[5].facts.storedSize, 4);
}

TEST(ImageCatalog, AnImageDrawnInAFormIsFoundUnderItsPage) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    const int image = pdf.addGrayImage(6, 6, PdfBuilder::gradient(6, 6, 1));
    const int form = pdf.addForm(PdfBuilder::drawImage("I", 0, 0, 6, 6), {{"I", image}});
    // The page's matrix doubles the form's 6 pt image, so the resolution is right only if the
    // matrix outside the form is applied too; without it the result would be 72.
    pdf.addPage("q 2 0 0 2 0 0 cm /F Do Q", {.xobjects = {{"F", form}}});
    pdf.write(dir / "form.pdf");

    ImageCatalog catalog;
    ASSERT_TRUE(catalog.read(dir / "form.pdf"));
    ASSERT_EQ(catalog.entries().size(), 1u);
    EXPECT_EQ(catalog.entries()[0].object, image);
    EXPECT_EQ(catalog.entries()[0].pages, std::vector<int>{1});
    // Drawn 12 points wide: 6 pixels over a sixth of an inch.
    EXPECT_EQ(std::lround(catalog.entries()[0].xPpi), 36);
}

TEST(ImageCatalog, WithoutAPageTreeTheImagesAreListedOnNoPage) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    const int image = pdf.addGrayImage(5, 4, PdfBuilder::gradient(5, 4, 1));
    pdf.addPage(PdfBuilder::drawImage("I", 0, 0, 5, 4), {.xobjects = {{"I", image}}});
    // The page above still draws the image, but with no tree leading to it the image can be found
    // only among the file's objects.
    pdf.omitPageTree();
    pdf.write(dir / "treeless.pdf");

    ImageCatalog catalog;
    ASSERT_TRUE(catalog.read(dir / "treeless.pdf"));
    ASSERT_EQ(catalog.entries().size(), 1u);
    EXPECT_EQ(catalog.entries()[0].object, image);
    EXPECT_TRUE(catalog.entries()[0].pages.empty());
    EXPECT_EQ(catalog.entries()[0].facts.width, 5);
}

TEST(ImageCatalog, ALockedFileSaysSoAndAnotherFileIsNoPdf) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
    pdf.encrypt("secret");
    pdf.write(dir / "locked.pdf");
    // One catalog serves all three reads, so the last check also proves that passwordNeeded does
    // not linger from the first.
    ImageCatalog catalog;
    EXPECT_FALSE(catalog.read(dir / "locked.pdf"));
    EXPECT_TRUE(catalog.passwordNeeded());
    EXPECT_TRUE(catalog.read(dir / "locked.pdf", "secret"));

    tt::test::writeFile(dir / "text.pdf", "just words\n");
    EXPECT_FALSE(catalog.read(dir / "text.pdf"));
    EXPECT_FALSE(catalog.passwordNeeded());
}

} // namespace
