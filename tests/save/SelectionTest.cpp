// What the save run picks from a PDF: pages, least size, repeats, inline images, render
// resolution and the width of page numbers in names. Real engine, real files on disk.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <set>
#include <string>

#include "SaveTestSupport.h"
#include "platform/RunControl.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace tt::save {
namespace {

using test::PdfBuilder;

// Page 1 draws image 3 (RGB 20x20) and an inline gray 2x2 image; page 2 draws image 4 (gray
// 4x4) and image 5 (the same pixels as 3, stored again); page 3 draws image 3 once more.
// Image 6 (RGB 30x30) is drawn on no page.
std::filesystem::path selectionPdf(const std::filesystem::path &path) {
    PdfBuilder pdf;
    const std::string rgb = PdfBuilder::gradient(20, 20, 3);
    // The numbers in the expected names, such as doc-image-0003.png, are the object numbers these
    // calls hand out in order. Adding, removing or reordering an image here changes the names
    // every case below expects.
    const int a = pdf.addRgbImage(20, 20, rgb);
    const int b = pdf.addGrayImage(4, 4, PdfBuilder::gradient(4, 4, 1));
    const int c = pdf.addRgbImage(20, 20, rgb);
    pdf.addRgbImage(30, 30, PdfBuilder::gradient(30, 30, 3));
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 20, 20) +
                    PdfBuilder::inlineImage(2, 2, "/G", "\x10\x55\xAA\xFF", 50, 50, 10, 10),
                {.width = 100, .height = 50, .xobjects = {{"A", a}}});
    pdf.addPage(PdfBuilder::drawImage("B", 0, 0, 4, 4) + PdfBuilder::drawImage("C", 30, 0, 20, 20),
                {.width = 100, .height = 50, .xobjects = {{"B", b}, {"C", c}}});
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 20, 20),
                {.width = 100, .height = 50, .xobjects = {{"A", a}}});
    pdf.write(path);
    return path;
}

// One row of the table: choose changes a job that already has its PDF and destination, files is
// the exact content expected in the output folder, and duplicates is the count expected for the
// one PDF.
struct SelectionCase {
    const char *name;
    std::function<void(SaveJob &)> choose;
    std::set<std::string> files;
    int duplicates;
};

// GoogleTest finds this overload by argument lookup and prints the case name when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const SelectionCase &c, std::ostream *os) {
    *os << c.name;
}

// Each case gets a fresh fixture, so no case sees the files, the engine source or the run control
// of another.
class Selection : public ::testing::TestWithParam<SelectionCase> {
protected:
    test::TempDir dir{"tt-selection"};
    EnginePictureSource source;
    platform::RunControl control;
};

TEST_P(Selection, WritesExactlyTheChosenPictures) {
    const SelectionCase &c = GetParam();
    // The pictures go to a folder of their own, so doc.pdf itself does not turn up in the listing.
    std::filesystem::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {selectionPdf(dir / "doc.pdf")};
    job.destination = dir / "out";
    c.choose(job);
    const SaveResult result = SaveRun(job, source, control).run();
    // A run that did not complete ends the test here, before files[0] is read.
    ASSERT_EQ(result.status, SaveResult::Status::Completed) << result.message;
    const auto entries = test::folderEntries(dir / "out");
    // The whole set is compared, so a leftover or unexpected file fails the case just as a missing
    // one does.
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), c.files);
    EXPECT_EQ(result.files[0].duplicates, c.duplicates);
}

// The first case is the base for the others: three pages, one inline image and four stored images
// make eight files. Image 3 is drawn on two pages but written once, and that does not count as a
// duplicate. Image 5 repeats its pixels under another number, so it is left out only when unique
// is set, which gives the count of 1 in the last case.
INSTANTIATE_TEST_SUITE_P(
    SaveRun, Selection,
    ::testing::Values(
        SelectionCase{"everything",
                      [](SaveJob &) {},
                      {"doc-page-001.png", "doc-page-002.png", "doc-page-003.png",
                       "doc-page-001-inline-1.png", "doc-image-0003.png", "doc-image-0004.png",
                       "doc-image-0005.png", "doc-image-0006.png"},
                      0},
        SelectionCase{"one page: its render and the images it draws",
                      [](SaveJob &j) { j.pages = extraction::PageRanges::parse("2"); },
                      {"doc-page-002.png", "doc-image-0004.png", "doc-image-0005.png"},
                      0},
        SelectionCase{"an open range; the image drawn on no page is left out",
                      [](SaveJob &j) { j.pages = extraction::PageRanges::parse("3-"); },
                      {"doc-page-003.png", "doc-image-0003.png"},
                      0},
        SelectionCase{"inline images follow their page",
                      [](SaveJob &j) {
                          // Page 1 draws image 3 and the inline image; choosing images alone drops
                          // the render of the page itself.
                          j.pages = extraction::PageRanges::parse("1");
                          j.selection = PictureSelection::Images;
                      },
                      {"doc-page-001-inline-1.png", "doc-image-0003.png"},
                      0},
        SelectionCase{"least size leaves out small images, never pages",
                      [](SaveJob &j) { j.minWidth = j.minHeight = 10; },
                      {"doc-page-001.png", "doc-page-002.png", "doc-page-003.png",
                       "doc-image-0003.png", "doc-image-0005.png", "doc-image-0006.png"},
                      0},
        SelectionCase{"least size on one side only",
                      [](SaveJob &j) {
                          // Only the width is limited: the 20 pixel wide images fall below 25 and
                          // the 30x30 one stays. No page is expected, because the selection is
                          // images only.
                          j.minWidth = 25;
                          j.selection = PictureSelection::Images;
                      },
                      {"doc-image-0006.png"},
                      0},
        SelectionCase{"unique: the same pixels stored twice are saved once",
                      [](SaveJob &j) { j.unique = true; },
                      {"doc-page-001.png", "doc-page-002.png", "doc-page-003.png",
                       "doc-page-001-inline-1.png", "doc-image-0003.png", "doc-image-0004.png",
                       "doc-image-0006.png"},
                      1}));

TEST(SaveRunUnique, RepeatsAcrossFilesAreLeftOutAndCounted) {
    test::TempDir dir{"tt-unique"};
    std::filesystem::create_directories(dir / "out");
    EnginePictureSource source;
    platform::RunControl control;
    SaveJob job;
    // Both PDFs have the same content, so every image in the second repeats one in the first.
    // Their order here is the order of result.files below.
    job.pdfs = {selectionPdf(dir / "one.pdf"), selectionPdf(dir / "two.pdf")};
    job.destination = dir / "out";
    job.selection = PictureSelection::Images;
    job.unique = true;
    const SaveResult result = SaveRun(job, source, control).run();
    ASSERT_EQ(result.status, SaveResult::Status::Completed) << result.message;
    // Four distinct pictures (two images, the inline one, the undrawn one) over both files.
    EXPECT_EQ(result.picturesWritten, 4);
    // Each file offers five images: 3, 4, 5, 6 and the inline one. Ten offered less four written
    // leaves six repeats, one in the first file (image 5 after image 3) and five in the second.
    EXPECT_EQ(result.files[0].duplicates + result.files[1].duplicates, 6);
    // The second file holds nothing new: that is said, not taken for an empty file.
    EXPECT_EQ(result.files[1].status, FileOutcome::Status::NoPictures);
    // No least size was set, so the first number is 0 and all five images count as already saved.
    EXPECT_EQ(result.files[1].reason, "Every image was left out (0 smaller than the least size, "
                                      "5 already saved).");
}

TEST(SaveRunPages, RendersAtTheAskedResolutionAndPadsPageNumbersToThePageCount) {
    test::TempDir dir{"tt-pages"};
    std::filesystem::create_directories(dir / "out");
    PdfBuilder pdf;
    // A thousand pages makes page numbers four digits wide, where the three-page document above
    // gets three.
    for (int page = 1; page <= 1000; ++page)
        pdf.addPage(PdfBuilder::fillRect(0, 0, 1, 0, 0, 10, 10), {.width = 36, .height = 18});
    pdf.write(dir / "long.pdf");

    EnginePictureSource source;
    platform::RunControl control;
    SaveJob job;
    job.pdfs = {dir / "long.pdf"};
    job.destination = dir / "out";
    // Page 7 shows the padding and page 1000 fills the full width; the pages between them must not
    // be written.
    job.pages = extraction::PageRanges::parse("7,1000");
    job.dpi = 144;
    const SaveResult result = SaveRun(job, source, control).run();
    ASSERT_EQ(result.status, SaveResult::Status::Completed) << result.message;
    EXPECT_EQ(test::folderEntries(dir / "out"),
              (std::vector<std::string>{"long-page-0007.png", "long-page-1000.png"}));
    const QImage page(QString::fromStdString((dir / "out" / "long-page-0007.png").string()));
    // The page is 36 by 18 points at 72 points to the inch, so 144 dpi doubles both sides to 72 by
    // 36 pixels.
    EXPECT_EQ(page.width(), 72);
    EXPECT_EQ(page.height(), 36);
}

} // namespace
} // namespace tt::save
