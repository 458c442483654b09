/*
 * Builds small PDFs, runs extraction passes over them and compares what the pass told its observer
 * with what the document holds. Each test writes a PDF into its own temporary folder, hands the
 * path to ExtractionPass and then reads the lists and counters that RecordingObserver gathered.
 * The observer also steers the pass: its answers choose between scratch file and direct pictures,
 * stop the pass, refuse a picture or throw. Pictures are compared as text such as "100x50" or
 * "page1:100x50", so the fixtures give their pages and images different sizes. The last test also
 * questions the engine directly.
 */
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/ExtractionPass.h"
#include "extraction/PDFMgmtcls.h"
#include "extraction/PageRanges.h"
#include "support/CapturedLog.h"
#include "support/PdfBuilder.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::extraction::ExtractedPicture;
using tt::extraction::ExtractionPass;
using tt::extraction::PassObserver;
using tt::extraction::PassOptions;
using tt::test::PdfBuilder;

namespace {

// Records what a pass reports; in scratch mode it reads the scratch file at once, as the
// thumbnail list does.
class RecordingObserver : public PassObserver {
public:
    // The flag is the answer wantsPictures() gives: true makes the pass call pictureReady with
    // pixels, false makes it write the scratch file and call scratchImageReady.
    explicit RecordingObserver(bool direct = false) : m_direct(direct) {}

    // Appended rather than overwritten, so a test can check how many ranges were set and in what
    // order.
    void setProgressRange(int lower, int upper) override { ranges.emplace_back(lower, upper); }
    void setProgressPosition(int position) override { lastPosition = position; }
    // A refused question is counted too: with allowedSteps 1 the answers run yes, no, no while
    // asked goes 1, 2, 3.
    bool keepRunning() override { return ++asked <= allowedSteps; }
    void scratchImageReady(const fs::path &scratch) override {
        // The file has to be decoded within this call, since the pass is given one scratch path
        // for all its pictures and the file is gone at the end. Only the size is known here, so
        // these entries carry no kind or number.
        const QImage image = tt::test::decodeWithQt(scratch);
        pictures.push_back(std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
    void labelThumbnails() override { ++labelled; }
    bool wantsPictures() const override { return m_direct; }
    bool pictureReady(const ExtractedPicture &picture) override {
        // Thrown before anything is recorded, so a failing picture leaves no entry in the list.
        if (throwOnPicture)
            throw std::runtime_error("observer failed");
        pictures.push_back(
            std::string(picture.kind == ExtractedPicture::Kind::Page ? "page" : "image") +
            std::to_string(picture.number) + ":" + std::to_string(picture.pixmap.w) + "x" +
            std::to_string(picture.pixmap.h));
        // The entry is already in the list by now, so a refused picture still shows up as offered.
        return keepPictures;
    }

    std::vector<std::string> pictures;
    std::vector<std::pair<int, int>> ranges;
    // Stays -1 until the pass reports a position, which tells "never reported" from position 0.
    int lastPosition = -1;
    int asked = 0;
    // High enough that a pass over these small files is never told to stop unless a test lowers
    // it.
    int allowedSteps = 1 << 30;
    int labelled = 0;
    bool keepPictures = true;
    bool throwOnPicture = false;

private:
    bool m_direct;
};

// Three pages (sizes 100x50, 110x50, 120x50) and two image objects (3x1 and 2x1), the first
// image drawn on two pages, plus an inline image and a form that holds the second image.
struct ThreePagesTwoImages {
    PdfBuilder pdf;
    int first = 0, second = 0;
    ThreePagesTwoImages() {
        // Added before the second image so that it gets the lower object number; the expected
        // order 3x1, then 2x1 rests on that.
        first = pdf.addRgbImage(3, 1, PdfBuilder::gradient(3, 1, 3));
        second = pdf.addGrayImage(2, 1, "\x10\x20");
        const int form = pdf.addForm(PdfBuilder::drawImage("Im2", 0, 0, 10, 10), {{"Im2", second}});
        pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, 50, 50),
                    {.width = 100, .height = 50, .xobjects = {{"Im1", first}}});
        // The length 3 is needed because the pixel holds zero bytes: without it the string would
        // end after \xFF. This 1x1 image is missing from the lists expected under default options,
        // since inline images have to be asked for. The second image is reached only through the
        // form.
        pdf.addPage(
            PdfBuilder::inlineImage(1, 1, "/RGB", std::string("\xFF\x00\x00", 3), 0, 0, 20, 20) +
                PdfBuilder::drawImage("Fm1", 30, 0, 20, 20),
            {.width = 110, .height = 50, .xobjects = {{"Fm1", form}}});
        pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, 50, 50),
                    {.width = 120, .height = 50, .xobjects = {{"Im1", first}}});
    }
};

class ExtractionPassTest : public ::testing::Test {
protected:
    // The test framework makes a new fixture object for every test, so no test sees another's
    // files.
    tt::test::TempDir dir;
    // Only names the path; nothing is created until a pass writes there.
    fs::path scratch() const { return dir / "tmp.png"; }
    fs::path write(const PdfBuilder &pdf, const std::string &name = "in.pdf") {
        pdf.write(dir / name);
        return dir / name;
    }
};

TEST_F(ExtractionPassTest, PagesComeFirstThenImagesInObjectOrder) {
    ThreePagesTwoImages fixture;
    RecordingObserver observer;
    ExtractionPass pass(observer);
    // Needs a name: an unnamed temporary would be destroyed at the semicolon, before the pass
    // runs.
    const tt::test::CapturedLog quiet;
    ASSERT_TRUE(pass.extract_document(write(fixture.pdf), scratch()));

    EXPECT_EQ(observer.pictures,
              (std::vector<std::string>{"100x50", "110x50", "120x50", "3x1", "2x1"}));
    // Three pages and two image objects. The first image is drawn on two pages but counts once,
    // because images are taken by object and not by use.
    EXPECT_EQ(pass.picturesMade(), 5);
    EXPECT_FALSE(fs::exists(scratch()));
    EXPECT_EQ(observer.labelled, 1);
    // Must stop the test on a mismatch, as the next two lines index into the vector.
    ASSERT_EQ(observer.ranges.size(), 2u);
    EXPECT_EQ(observer.ranges[0], std::make_pair(0, 3));
    EXPECT_EQ(observer.ranges[1], std::make_pair(0, pass.objectCount()));
    // The position counts objects in the second phase and has to reach the upper end of that
    // range.
    EXPECT_EQ(observer.lastPosition, pass.objectCount());
}

TEST_F(ExtractionPassTest, PictureModeHandsOverTheSamePicturesWithoutAnyFile) {
    ThreePagesTwoImages fixture;
    RecordingObserver observer(true);
    ExtractionPass pass(observer);
    ASSERT_TRUE(pass.extract_document(write(fixture.pdf), scratch()));
    const std::string first = std::to_string(fixture.first);
    const std::string second = std::to_string(fixture.second);
    // Pages are numbered from 1, while an image carries its PDF object number, which is why the
    // expected text is built from the fixture's numbers.
    EXPECT_EQ(observer.pictures,
              (std::vector<std::string>{"page1:100x50", "page2:110x50", "page3:120x50",
                                        "image" + first + ":3x1", "image" + second + ":2x1"}));
    EXPECT_FALSE(fs::exists(scratch()));
}

TEST_F(ExtractionPassTest, PicturesTheObserverCouldNotKeepAreNotCounted) {
    ThreePagesTwoImages fixture;
    RecordingObserver observer(true);
    observer.keepPictures = false;
    ExtractionPass pass(observer);
    ASSERT_TRUE(pass.extract_document(write(fixture.pdf), scratch()));
    // All five are still offered: a refusal lowers the count but does not end the pass.
    EXPECT_EQ(observer.pictures.size(), 5u);
    EXPECT_EQ(pass.picturesMade(), 0);
}

TEST_F(ExtractionPassTest, OnlyPagesOrOnlyImages) {
    ThreePagesTwoImages fixture;
    const fs::path pdf = write(fixture.pdf);
    RecordingObserver pagesOnly(true), imagesOnly(true);
    ExtractionPass pages(pagesOnly, PassOptions{.pages = true, .images = false});
    ExtractionPass images(imagesOnly, PassOptions{.pages = false, .images = true});
    // An empty scratch path will do here, because an observer that wants pictures gets them
    // without a file.
    ASSERT_TRUE(pages.extract_document(pdf, {}));
    ASSERT_TRUE(images.extract_document(pdf, {}));
    EXPECT_EQ(pagesOnly.pictures.size(), 3u);
    EXPECT_EQ(imagesOnly.pictures.size(), 2u);
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the entry
    // begins with "image".
    EXPECT_EQ(imagesOnly.pictures.front().rfind("image", 0), 0u);
}

TEST_F(ExtractionPassTest, StopDuringPagesSkipsTheRestAndEveryObject) {
    ThreePagesTwoImages fixture;
    RecordingObserver observer;
    observer.allowedSteps = 1; // the second question is answered no
    ExtractionPass pass(observer);
    // Being stopped by the observer is not a failure, so the result is still true.
    ASSERT_TRUE(pass.extract_document(write(fixture.pdf), scratch()));
    EXPECT_EQ(observer.pictures, std::vector<std::string>{"100x50"});
    EXPECT_FALSE(fs::exists(scratch()));
    // The labelling call comes even after a stop, so the thumbnails made so far get their labels.
    EXPECT_EQ(observer.labelled, 1);
    EXPECT_EQ(observer.asked, 3); // page 2, then the object loop's first question
}

TEST_F(ExtractionPassTest, DocumentsThatCannotBeOpenedGiveFalseAndNoPictures) {
    PdfBuilder locked;
    // Gives the locked file something to extract, so an empty picture list below can't come from
    // an empty document.
    locked.addRgbImage(1, 1, "abc");
    locked.addPage("");
    locked.encrypt("secret");
    tt::test::writeFile(dir / "garbage.pdf", std::string(5000, '\x01'));
    for (const fs::path &pdf :
         {write(locked, "locked.pdf"), dir / "garbage.pdf", dir / "missing.pdf"}) {
        RecordingObserver observer;
        ExtractionPass pass(observer);
        const tt::test::CapturedLog quiet;
        EXPECT_FALSE(pass.extract_document(pdf, scratch())) << pdf;
        EXPECT_TRUE(observer.pictures.empty());
        // Unlike a stopped pass, one that could not open its document never gets as far as
        // labelling.
        EXPECT_EQ(observer.labelled, 0);
    }
}

TEST_F(ExtractionPassTest, RepairedFileStillGivesItsPictures) {
    ThreePagesTwoImages fixture;
    fixture.pdf.damageXref(PdfBuilder::XrefDamage::NoXref);
    RecordingObserver observer(true);
    ExtractionPass pass(observer);
    const tt::test::CapturedLog log;
    ASSERT_TRUE(pass.extract_document(write(fixture.pdf), {}));
    const std::string trace = log.text();
    // Shows that the damage really sent the file through repair; without this check an intact file
    // would pass the test as well.
    EXPECT_NE(trace.find("repair"), std::string::npos) << trace;
    EXPECT_EQ(observer.pictures.size(), 5u);
}

TEST_F(ExtractionPassTest, ObserverFailureEndsThePassWithFalse) {
    ThreePagesTwoImages fixture;
    RecordingObserver observer(true);
    observer.throwOnPicture = true;
    ExtractionPass pass(observer);
    const tt::test::CapturedLog log;
    // The observer's exception must not leave extract_document: it becomes a false result, and its
    // message goes to the log.
    EXPECT_FALSE(pass.extract_document(write(fixture.pdf), {}));
    EXPECT_NE(log.text().find("observer failed"), std::string::npos);
}

// Passes on several threads at once, each with its own library context, give what one
// thread gives.
TEST_F(ExtractionPassTest, ParallelPassesMatchASinglePass) {
    ThreePagesTwoImages fixture;
    // Brings the file to 23 pages, so each pass hands over 25 pictures: 23 pages and 2 images.
    for (int i = 0; i < 20; ++i)
        fixture.pdf.addPage(PdfBuilder::showText(10, 10, 12, "Page text") +
                                PdfBuilder::fillRect(0.2, 0.4, 0.6, 20, 20, 60, 60),
                            {.font = true});
    const fs::path pdf = write(fixture.pdf);
    RecordingObserver reference(true);
    ASSERT_TRUE(ExtractionPass(reference).extract_document(pdf, {}));

    constexpr int kThreads = 4;
    // Sized once and never grown, so each thread can use its own element without a lock.
    std::vector<RecordingObserver> observers(kThreads, RecordingObserver(true));
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Without this the list would hold three rounds, 75 entries instead of 25, and
                // could not equal the reference.
                observers[t].pictures.clear();
                if (ExtractionPass(observers[t]).extract_document(pdf, {}))
                    ++succeeded;
            }
        });
    // Joining comes before the results are read, and a thread destroyed while still joinable would
    // end the program.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(succeeded, kThreads * 3);
    for (const auto &observer : observers)
        EXPECT_EQ(observer.pictures, reference.pictures);
}

// Inline images wherever a page can hold them are found, also now that a page whose streams
// hold no BI is not run at all; a page without one is told so without a run. Likewise the image
// objects a page draws wherever it draws them (a chosen page range takes exactly those), now
// that a page that reaches no image at all is not run.
TEST_F(ExtractionPassTest, InlineImagesAreFoundWhereverThePageDrawsThem) {
    // The size 3x2 serves as a mark: image objects in this test are 2x1, so the end of an entry
    // tells which kind was found.
    const std::string inlineImage =
        PdfBuilder::inlineImage(3, 2, "/G", std::string("\x10\x20\x30\x40\x50\x60", 6), 0, 0, 9, 6);
    // A page of its own making: its contents, resources and annotations as PDF text.
    const auto page = [](PdfBuilder &pdf, const std::string &content, const std::string &resources,
                         const std::string &more = {}) {
        const int contents = pdf.addFlateStream("", content);
        // addPage enters an empty page in the page tree and gives its number; setObject then
        // replaces that object. The /Parent 2 0 R written below relies on the page tree being
        // object 2.
        const int num = pdf.addPage("");
        pdf.setObject(num, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                               std::to_string(contents) + " 0 R /Resources << " + resources +
                               " >> " + more + " >>");
    };
    const auto imageResources = [](PdfBuilder &pdf) {
        return "/XObject << /Im1 " + std::to_string(pdf.addGrayImage(2, 1, "\x10\x20")) + " 0 R >>";
    };
    // Content whose first "BI" has its B at byte at (from 0), white space before it.
    const auto acrossPieces = [](const std::string &content, std::size_t at) {
        // For "%ABIx\n" and at 65535, BI is found at 2, so 65533 spaces go in front and B lands on
        // byte 65535. The content must contain BI at or before at, or the unsigned subtraction
        // wraps round.
        return std::string(at - content.find("BI"), ' ') + content;
    };
    struct Case {
        const char *where;
        std::function<void(PdfBuilder &)> build;
        // Used twice: as the exact number of 3x2 pictures expected and, when above zero, as the
        // expected answer to whether the page may draw inline images.
        int inlineImages;
        int imageObjects = 0; // drawn on the page
    };
    const Case cases[] = {
        {"nowhere: text alone",
         [&](PdfBuilder &pdf) {
             // The text holds the letters BI twice, followed by G and by a hyphen; neither may be
             // taken for the operator.
             pdf.addPage(PdfBuilder::showText(10, 10, 12, "BIG BI-LINGUAL"), {.font = true});
         },
         0},
        {"nowhere: text and an image object",
         [&](PdfBuilder &pdf) {
             const int im = pdf.addGrayImage(2, 1, "\x10\x20");
             pdf.addPage(PdfBuilder::showText(10, 10, 12, "BIG BI-LINGUAL") +
                             PdfBuilder::drawImage("Im1", 0, 0, 10, 10),
                         {.xobjects = {{"Im1", im}}, .font = true});
         },
         0, 1},
        {"an image object in a form within a form",
         [&](PdfBuilder &pdf) {
             const int im = pdf.addGrayImage(2, 1, "\x10\x20");
             const int inner =
                 pdf.addForm(PdfBuilder::drawImage("Im1", 0, 0, 10, 10), {{"Im1", im}});
             const int outer =
                 pdf.addForm(PdfBuilder::drawImage("Fm1", 0, 0, 10, 10), {{"Fm1", inner}});
             pdf.addPage(PdfBuilder::drawImage("Fm2", 0, 0, 50, 50),
                         {.xobjects = {{"Fm2", outer}}});
         },
         0, 1},
        {"an image object in a tiling pattern",
         [&](PdfBuilder &pdf) {
             // The 20x20 tile fills a 100x100 area, so the image is painted 25 times yet expected
             // once. It is named in the pattern's own resources, not in the page's.
             const int pattern = pdf.addFlateStream(
                 "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                 "/XStep 20 /YStep 20 /Resources << " +
                     imageResources(pdf) + " >>",
                 PdfBuilder::drawImage("Im1", 0, 0, 10, 10));
             page(pdf, "/Pattern cs /P1 scn 0 0 100 100 re f",
                  "/Pattern << /P1 " + std::to_string(pattern) + " 0 R >>");
         },
         0, 1},
        {"an image object in an annotation's appearance",
         [&](PdfBuilder &pdf) {
             const int appearance = pdf.addFlateStream(
                 "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << " +
                     imageResources(pdf) + " >>",
                 PdfBuilder::drawImage("Im1", 0, 0, 10, 10));
             const int annot =
                 pdf.addObject("<< /Type /Annot /Subtype /Stamp /Rect [10 10 30 30] /AP << /N " +
                               std::to_string(appearance) + " 0 R >> >>");
             // The page's content and resources are empty, so the image can be reached only
             // through /Annots, /AP and /N.
             page(pdf, "", "", "/Annots [" + std::to_string(annot) + " 0 R]");
         },
         0, 1},
        {"in the page's content",
         [&](PdfBuilder &pdf) {
             pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 1, 1, 5, 5) + inlineImage);
         },
         1},
        {"in a form within a form",
         [&](PdfBuilder &pdf) {
             const int inner = pdf.addForm(inlineImage);
             const int outer =
                 pdf.addForm(PdfBuilder::drawImage("Fm1", 0, 0, 10, 10), {{"Fm1", inner}});
             pdf.addPage(PdfBuilder::drawImage("Fm2", 0, 0, 50, 50),
                         {.xobjects = {{"Fm2", outer}}});
         },
         1},
        // The streams are read 64 KiB at a time: BI and the bytes either side of it may fall
        // on both sides of a piece's end (B the piece's last byte; I; the byte after I).
        {"in the page's content, BI across the end of the first 64 KiB",
         [&](PdfBuilder &pdf) { pdf.addPage(acrossPieces(inlineImage, 65535)); }, 1},
        {"in the page's content, BI ending the first 64 KiB",
         [&](PdfBuilder &pdf) { pdf.addPage(acrossPieces(inlineImage, 65534)); }, 1},
        {"in the page's content, its byte before beginning the first 64 KiB's last three",
         [&](PdfBuilder &pdf) { pdf.addPage(acrossPieces(inlineImage, 65533)); }, 1},
        {"nowhere: a comment's ABI across the end of the first 64 KiB",
         [&](PdfBuilder &pdf) { pdf.addPage(acrossPieces("%ABIx\n", 65535)); }, 0},
        {"nowhere: a comment's BIx with x beginning the second 64 KiB",
         [&](PdfBuilder &pdf) { pdf.addPage(acrossPieces("% BIx\n", 65534)); }, 0},
        {"in a tiling pattern",
         [&](PdfBuilder &pdf) {
             const int pattern = pdf.addFlateStream(
                 "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                 "/XStep 20 /YStep 20 /Resources << >>",
                 inlineImage);
             // The rectangle has to be filled with the pattern selected, or the tile and its
             // inline image would never be drawn.
             page(pdf, "/Pattern cs /P1 scn 0 0 100 100 re f",
                  "/Pattern << /P1 " + std::to_string(pattern) + " 0 R >>");
         },
         1},
        {"in an annotation's appearance",
         [&](PdfBuilder &pdf) {
             const int appearance = pdf.addFlateStream(
                 "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << >>", inlineImage);
             const int annot =
                 pdf.addObject("<< /Type /Annot /Subtype /Stamp /Rect [10 10 30 30] /AP << /N " +
                               std::to_string(appearance) + " 0 R >> >>");
             page(pdf, "", "", "/Annots [" + std::to_string(annot) + " 0 R]");
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        PdfBuilder pdf;
        c.build(pdf);
        const fs::path file = write(pdf);
        tt::extraction::CPDFMgmtcls engine;
        ASSERT_TRUE(engine.open_document(file));
        // Checked in both directions: a needless yes for a page without inline images fails just
        // like a missed one.
        EXPECT_EQ(engine.page_may_draw_inline_images(1), c.inlineImages > 0);
        EXPECT_EQ(engine.page_may_draw_images(1), c.inlineImages + c.imageObjects > 0);

        RecordingObserver observer(true);
        PassOptions options;
        options.pages = false;
        options.inlineImages = true;
        ASSERT_TRUE(ExtractionPass(observer, options).extract_document(file, {}));
        int found = 0;
        // Adds 1 for each 3x2 entry; image objects that the pass also reports are left out of the
        // count.
        for (const std::string &picture : observer.pictures)
            found += picture.ends_with(":3x2");
        EXPECT_EQ(found, c.inlineImages);

        RecordingObserver chosen(true);
        // With a page range set, the image objects are those page 1 draws. Inline images stay
        // switched on, so the count below looks at 2x1 entries alone.
        options.pageRanges = tt::extraction::PageRanges::parse("1");
        ASSERT_TRUE(ExtractionPass(chosen, options).extract_document(file, {}));
        int objects = 0;
        for (const std::string &picture : chosen.pictures)
            objects += picture.ends_with(":2x1");
        EXPECT_EQ(objects, c.imageObjects);
    }
}

} // namespace
