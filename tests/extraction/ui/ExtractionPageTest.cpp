#include "extraction/PDFMgmtcls.h"
#include "extraction/PassObserver.h"
#include "extraction/WorkerSequence.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "extraction/ui/PictureFileDialog.h"
#include "extraction/ui/PicturePreviewWindow.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/RunState.h"
#include "platform/ui/SentMessageChannel.h"
#include "support/DamagedPages.h"
#include "support/EncryptedAttachment.h"
#include "support/PausingObserver.h"
#include "support/PdfBuilder.h"
#include "support/hostile/LyingCounts.h"
#include "support/hostile/SlowPages.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/TestPageHost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tt::extraction::CTolvenPDFFilePreviewDlg;
using tt::extraction::PassObserver;
using tt::extraction::WorkerSequence;
using tt::platform::Page;
using tt::test::PdfBuilder;
using Pipeline = CTolvenPDFFilePreviewDlg::Pipeline;
using Dlg = CTolvenPDFFilePreviewDlg;
using tt::extraction::PassOptions;

namespace {

constexpr const char *kNoImages = "No images found in the selected pdf file.";
constexpr const char *kStopQuestion = "Are you sure to stop the running process?";
constexpr const char *kWaitForRun = "Please wait for the running process.";
constexpr const char *kStoppedShown =
    "The extraction was stopped. The images found until then are shown.";
constexpr const char *kStoppedEmpty = "The extraction was stopped before any image was found.";

// Static, so that the returned reference outlives the call.
const tt::platform::DialogTemplate &ownerTemplate() {
    static const tt::platform::DialogTemplate dialog{102, 430, 270, {}};
    return dialog;
}

Pipeline pausingAtFirstPicture(tt::test::Gate &gate) {
    Pipeline pipeline = Pipeline::standard();
    // The standard pass is copied into the closure before the member is overwritten; calling
    // pipeline.pass from inside would only reach this wrapper again. The gate is held by
    // reference, so a test must let the worker end before its local gate goes out of scope.
    pipeline.pass = [real = pipeline.pass, &gate](const fs::path &pdf, const fs::path &scratch,
                                                  PassObserver &observer, PassOptions options) {
        tt::test::PausingObserver pausing(observer, gate);
        return real(pdf, scratch, pausing, options);
    };
    return pipeline;
}

// Records the PDF of every pass: the file itself, then the rebuilt ones.
Pipeline recordingPasses(std::vector<fs::path> &passes) {
    Pipeline pipeline = Pipeline::standard();
    pipeline.pass = [real = pipeline.pass, &passes](const fs::path &pdf, const fs::path &scratch,
                                                    PassObserver &observer, PassOptions options) {
        // Runs on the worker's thread and takes no lock. Tests therefore read the list only after
        // waitForRunEnd().
        passes.push_back(pdf);
        return real(pdf, scratch, observer, options);
    };
    return pipeline;
}

// Padding lines that the raw scan reads through, so that it reports its progress on the way.
std::string scanPadding(std::size_t bytes) {
    // Whole lines of 33 bytes are added, so the result can be up to 32 bytes longer than asked:
    // 400000 gives 12122 lines, 400026 bytes. Each line is a PDF comment and holds no object
    // marker.
    std::string padding;
    while (padding.size() < bytes)
        padding += "% padding line of a damaged file\n";
    return padding;
}

// Three pages, then two image objects: five thumbnails.
void writeThreePagesTwoImages(const fs::path &file) {
    // The images are added before the pages because the second page needs the first image's object
    // number. The thumbnails still show the pages first. The sizes differ on purpose, 4 x 3
    // against 2 x 2 and one page 300 wide, so that later tests can tell by size which picture they
    // got.
    PdfBuilder pdf;
    const int photo = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    pdf.addGrayImage(2, 2, PdfBuilder::gradient(2, 2, 1));
    pdf.addPage(PdfBuilder::fillRect(0.8, 0.2, 0.1, 10, 10, 100, 60));
    pdf.addPage(PdfBuilder::drawImage("Im1", 20, 20, 120, 90), {.xobjects = {{"Im1", photo}}});
    pdf.addPage(PdfBuilder::fillRect(0.1, 0.3, 0.8, 40, 40, 50, 50), {.width = 300});
    pdf.write(file);
}

class ExtractionPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner = std::make_unique<Page>(ownerTemplate(), host);
        owner->create();
        owner->showPage();
        writeThreePagesTwoImages(files / "five.pdf");
    }
    void TearDown() override {
        page.reset();
        EXPECT_TRUE(WorkerSequence::wait_for_all(std::chrono::seconds(20)));
    }

    // As the start page's Next does it.
    Dlg *open(const fs::path &pdf, Pipeline pipeline = Pipeline::standard()) {
        page.reset();
        page = std::make_unique<Dlg>(*owner, std::move(pipeline));
        host.runState().selectedPdfPath = pdf;
        page->create();
        page->showPage();
        owner->hide();
        return page.get();
    }
    // Every worker has ended; its last call to the page has run.
    static bool waitForRunEnd() {
        return tt::test::waitUntil([] { return WorkerSequence::active() == 0; }, 20000);
    }
    QStringList itemTexts() const {
        QStringList texts;
        auto *list = page->control<QListWidget>(Dlg::kThumbnailList);
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    bool visible(int control) const { return page->control(control)->isVisible(); }
    QString countText() const { return page->control<QLabel>(Dlg::kTotalCount)->text(); }
    void click(int control) { QTest::mouseClick(page->control(control), Qt::LeftButton); }

    // What every finished run shows, whatever it found.
    void expectFinished() {
        EXPECT_EQ(host.runState().runningFlag.load(), 0);
        EXPECT_TRUE(visible(Dlg::kNextButton));
        EXPECT_FALSE(visible(Dlg::kStopButton));
        EXPECT_FALSE(visible(Dlg::kProgressBar));
        EXPECT_FALSE(visible(Dlg::kWaitLine));
        const fs::path folder = page->workingFolder();
        ASSERT_FALSE(folder.empty());
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder)) << "left in the working folder";
    }
    void expectRunning() {
        EXPECT_EQ(host.runState().runningFlag.load(), 1);
        EXPECT_TRUE(visible(Dlg::kStopButton));
        EXPECT_FALSE(visible(Dlg::kNextButton));
        EXPECT_TRUE(visible(Dlg::kProgressBar));
        EXPECT_TRUE(visible(Dlg::kWaitLine));
        EXPECT_FALSE(visible(Dlg::kTotalCaption));
    }

    // Members are destroyed from the last to the first: the page before the owner it refers to,
    // the owner before its host, and the temporary folders after all of them.
    tt::test::PrivateTempFolder temp;
    tt::test::TempDir files{"tt-extpage"};
    tt::test::TestPageHost host;
    std::unique_ptr<Page> owner;
    std::unique_ptr<Dlg> page;
};

TEST_F(ExtractionPageTest, PagesThenImagesAreCountedWithoutRecovery) {
    std::vector<fs::path> passes;
    Pipeline pipeline = recordingPasses(passes);
    open(files / "five.pdf", pipeline);
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    EXPECT_EQ(itemTexts(), (QStringList{"Image0", "Image1", "Image2", "Image3", "Image4"}));
    EXPECT_TRUE(visible(Dlg::kTotalCaption));
    EXPECT_TRUE(visible(Dlg::kTotalCount));
    EXPECT_EQ(countText(), "5");
    // Exactly one entry: the first pass gave pictures, so neither a repair nor a rebuilt PDF was
    // tried.
    EXPECT_EQ(passes, std::vector<fs::path>{files / "five.pdf"});
    EXPECT_EQ(host.boxes.count(), 0);

    // Thumbnails come in the pass's order: the 300-point-wide page is the third.
    auto *list = page->control<QListWidget>(Dlg::kThumbnailList);
    const QImage third = list->item(2)->icon().pixmap(200, 200).toImage();
    EXPECT_EQ(third.size(), QSize(200, 200));
    // Opaque black in Qt's ARGB order. Fitted into the 200 x 200 square, a 300 x 200 page is only
    // about 133 pixels high and cannot fill it.
    EXPECT_EQ(third.pixel(0, 0), 0xFF000000u);
}

// What each thumbnail shows, through the real engine, scratch file and thumbnail reader: pages of
// one colour each (a large page among them, whose scratch file is compressed rather than stored),
// then the image, in that order, each at its place and with its own colour.
TEST_F(ExtractionPageTest, EachThumbnailShowsItsOwnPictureInThePassOrder) {
    tt::test::PdfBuilder pdf;
    const int image = pdf.addRgbImage(240, 240, std::string(240 * 240 * 3, '\x40'));
    const struct {
        double r, g, b, side;
    } pages[] = {{1, 0, 0, 300}, {0, 0.5, 0, 612}, {0, 0, 1, 1800}, {1, 1, 0, 200}};
    for (const auto &p : pages)
        pdf.addPage(tt::test::PdfBuilder::fillRect(p.r, p.g, p.b, 0, 0, p.side, p.side),
                    {.width = p.side, .height = p.side});
    pdf.addPage(tt::test::PdfBuilder::drawImage("Im1", 0, 0, 100, 100),
                {.xobjects = {{"Im1", image}}});
    pdf.write(files / "colours.pdf");

    open(files / "colours.pdf");
    ASSERT_TRUE(waitForRunEnd());
    expectFinished();
    // Five pages, then the image object.
    ASSERT_EQ(countText(), "6");
    auto *list = page->control<QListWidget>(Dlg::kThumbnailList);
    const QRgb expected[] = {qRgb(255, 0, 0),   qRgb(0, 128, 0),  qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(64, 64, 64), qRgb(64, 64, 64)};
    for (int i = 0; i < 6; ++i) {
        const QImage thumbnail = list->item(i)->icon().pixmap(200, 200).toImage();
        ASSERT_EQ(thumbnail.size(), QSize(200, 200)) << i;
        EXPECT_EQ(thumbnail.pixel(0, 0), 0xFF000000u) << i;
        // The page of the image: its lower left half is the image (a page's y goes up).
        const QPoint centre = i == 4 ? QPoint(50, 150) : QPoint(100, 100);
        const QRgb got = thumbnail.pixel(centre);
        EXPECT_LE(std::abs(qRed(got) - qRed(expected[i])) +
                      std::abs(qGreen(got) - qGreen(expected[i])) +
                      std::abs(qBlue(got) - qBlue(expected[i])),
                  3)
            << i << ": " << std::hex << got;
    }
}

// A root claiming ten billion pages over one: the page's run ends at once with that page and
// the image, without the recovery (the file is readable), as the command line does.
TEST_F(ExtractionPageTest, ALyingPageCountEndsAtOnceWithThePagesTheTreeHolds) {
    for (const tt::test::hostile::LyingFile &file : tt::test::hostile::lyingFiles())
        if (file.name == "root-count-9999999999")
            std::ofstream(files / "lying.pdf", std::ios::binary) << file.bytes;
    std::vector<fs::path> passes;
    open(files / "lying.pdf", recordingPasses(passes));
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    EXPECT_EQ(countText(), "2");
    EXPECT_EQ(passes, std::vector<fs::path>{files / "lying.pdf"});
}

TEST_F(ExtractionPageTest, PictureThatCannotBeShownClosesUpTheNumbering) {
    // A pass whose second picture is a PAM file, written by the real writers.
    Pipeline pipeline = Pipeline::standard();
    pipeline.pass = [](const fs::path &, const fs::path &scratch, PassObserver &observer,
                       PassOptions) {
        using tt::extraction::CPDFMgmtcls;
        // Width times height times components: 16 bytes for the four-component picture and 20 for
        // the five-component one. The strides below are one row of each, 2 * 4 = 8 and 2 * 5 = 10.
        const std::vector<std::uint8_t> rgba(2 * 2 * 4, 0x80), five(2 * 2 * 5, 0x40);
        tt::imaging::PixmapView view{
            .w = 2, .h = 2, .n = 4, .stride = 8, .colorspace = "DeviceRGB", .samples = rgba.data()};
        EXPECT_EQ(CPDFMgmtcls::write_png(view, scratch, true), 0);
        // All three pictures go to the same scratch path, so each has to be reported before the
        // next write replaces it.
        observer.scratchImageReady(scratch);
        tt::imaging::PixmapView pam{.w = 2, .h = 2, .n = 5, .stride = 10, .samples = five.data()};
        EXPECT_EQ(CPDFMgmtcls::write_pam(pam, scratch, false), 0);
        observer.scratchImageReady(scratch);
        EXPECT_EQ(CPDFMgmtcls::write_png(view, scratch, true), 0);
        observer.scratchImageReady(scratch);
        observer.labelThumbnails();
        // Says that the pass gave pictures. A false here would send the run on to the recovery.
        return true;
    };
    open(files / "five.pdf", pipeline);
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    // The PAM picture gets no item, and the third picture takes the number 1 rather than 2. The
    // total counts the shown items, not the files written.
    EXPECT_EQ(itemTexts(), (QStringList{"Image0", "Image1"}));
    EXPECT_EQ(countText(), "2");
}

TEST_F(ExtractionPageTest, FileThatNeitherTheLibraryNorTheRecoveryReadsIsSaidSoOnce) {
    tt::test::writeFile(files / "empty.pdf", "%PDF-1.4\n%%EOF\n");
    std::vector<fs::path> passes;
    open(files / "empty.pdf", recordingPasses(passes));
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    // The file itself, its objects as the library repaired them, then the PDFs of both
    // rebuilds, in the working folder.
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[0], files / "empty.pdf");
    EXPECT_EQ(passes[1], files / "empty.pdf");
    for (const fs::path &rebuilt : {passes[2], passes[3]}) {
        EXPECT_EQ(rebuilt.parent_path() / "", page->workingFolder());
        EXPECT_EQ(rebuilt.filename().string().substr(0, 3), "Tmp");
        EXPECT_EQ(rebuilt.extension(), ".pdf");
    }
    EXPECT_TRUE(itemTexts().isEmpty());
    EXPECT_FALSE(visible(Dlg::kTotalCaption));
    EXPECT_FALSE(visible(Dlg::kTotalCount));
    EXPECT_EQ(host.boxes.texts(),
              QStringList{"\"empty.pdf\" cannot be read as a PDF: it is damaged beyond recovery."});
    ASSERT_EQ(host.boxes.shown().size(), 1u);
    EXPECT_EQ(host.boxes.shown()[0].owner, page.get());
}

// The notice after a run that shows nothing says why: a readable file without pictures, a
// file that is no PDF at all, one whose bytes the recovery can make nothing of.
struct EmptyCase {
    // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
    const char *name;
    std::function<void(const fs::path &)> write;
    const char *notice;
    // True when passes beyond the first one over the file itself are expected.
    bool recoveryRan;
};

class ExtractionPageEmptyTest : public ExtractionPageTest,
                                public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(ExtractionPageEmptyTest, NoticeSaysWhyNothingIsShown) {
    GetParam().write(files / "file.pdf");
    std::vector<fs::path> passes;
    open(files / "file.pdf", recordingPasses(passes));
    ASSERT_TRUE(waitForRunEnd());
    expectFinished();
    EXPECT_TRUE(itemTexts().isEmpty());
    EXPECT_FALSE(visible(Dlg::kRecoveredLine));
    EXPECT_EQ(host.boxes.texts(), QStringList{QString::fromUtf8(GetParam().notice)});
    // The first pass over the file is always recorded, so only a second entry shows that the run
    // went further.
    EXPECT_EQ(passes.size() > 1, GetParam().recoveryRan);
    EXPECT_TRUE(host.passwords.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExtractionPageEmptyTest,
    ::testing::Values(
        EmptyCase{"ReadableWithoutPictures", [](const fs::path &file) { PdfBuilder().write(file); },
                  kNoImages, true},
        EmptyCase{"NotAPdf",
                  [](const fs::path &file) {
                      tt::test::writeFile(file, "Dear reader,\nthis is a letter.\n");
                  },
                  "\"file.pdf\" is not a PDF file: it has no \"%PDF-\" header.", true},
        EmptyCase{"Garbage",
                  [](const fs::path &file) { tt::test::writeFile(file, std::string(3000, 'x')); },
                  "\"file.pdf\" is not a PDF file: it has no \"%PDF-\" header.", true}),
    [](const auto &info) { return std::string(info.param.name); });

// --- A file that needs a password

struct PasswordCase {
    const char *name;
    // One entry for each prompt: a string is typed in, std::nullopt cancels.
    std::deque<std::optional<std::string>> answers;
    std::vector<bool> wrongBefore; // what each prompt said
    QStringList items;
    QStringList boxes;
};

class ExtractionPagePasswordTest : public ExtractionPageTest,
                                   public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(ExtractionPagePasswordTest, AsksUntilRightOrCancelledAndNeverRecovers) {
    PdfBuilder locked;
    locked.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    locked.addPage(PdfBuilder::fillRect(0, 0, 1, 10, 10, 50, 50));
    locked.encrypt("secret");
    locked.write(files / "locked.pdf");
    host.passwords.answers = GetParam().answers;
    std::vector<fs::path> passes;
    open(files / "locked.pdf", recordingPasses(passes));
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    std::vector<bool> wrongBefore;
    for (const auto &request : host.passwords.asked) {
        EXPECT_EQ(request.owner, page.get());
        EXPECT_EQ(request.fileName, "locked.pdf");
        wrongBefore.push_back(request.wrongBefore);
    }
    EXPECT_EQ(wrongBefore, GetParam().wrongBefore);
    // Every pass went over the file itself: no rebuilt PDF, no recovery.
    const auto typed = std::count_if(GetParam().answers.begin(), GetParam().answers.end(),
                                     [](const auto &answer) { return answer.has_value(); });
    EXPECT_EQ(passes,
              std::vector<fs::path>(static_cast<std::size_t>(typed) + 1, files / "locked.pdf"));
    EXPECT_EQ(itemTexts(), GetParam().items);
    EXPECT_EQ(host.boxes.texts(), GetParam().boxes);
    const bool opened = !GetParam().items.isEmpty();
    EXPECT_EQ(page->password().text(), opened ? "secret" : "");
    if (opened) {
        // The full-size view decodes from the locked file with the password given.
        ASSERT_TRUE(page->openPreview(1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, ExtractionPagePasswordTest,
    ::testing::Values(
        PasswordCase{"Right", {"secret"}, {false}, {"Image0", "Image1"}, {}},
        PasswordCase{
            "WrongThenRight", {"guess", "secret"}, {false, true}, {"Image0", "Image1"}, {}},
        PasswordCase{"Cancelled",
                     {std::nullopt},
                     {false},
                     {},
                     {"The file \"locked.pdf\" needs a password. Without it, its images cannot "
                      "be shown."}},
        PasswordCase{"WrongThenCancelled",
                     {"guess", std::nullopt},
                     {false, true},
                     {},
                     {"The file \"locked.pdf\" needs a password. Without it, its images cannot "
                      "be shown."}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExtractionPageTest, PasswordGoesToTheSavePageAndIsForgottenWithThePage) {
    PdfBuilder locked;
    locked.addPage(PdfBuilder::fillRect(0, 0, 1, 10, 10, 50, 50));
    locked.encrypt("secret");
    locked.write(files / "locked.pdf");
    host.passwords.answers = {"secret"};
    open(files / "locked.pdf");
    ASSERT_TRUE(waitForRunEnd());
    ASSERT_EQ(page->password().text(), "secret");
    click(Dlg::kBackButton);
    // Back destroys the window, but the fixture still owns the page object, so its password can be
    // read and has to be gone by now.
    EXPECT_TRUE(page->isWindowDestroyed());
    EXPECT_TRUE(page->password().empty());
}

// Files that other readers open without a password: only the attachment encrypted, or an empty
// owner password beside a user password. Nothing is asked; the pictures and the full-size view
// are those of the file's pages.
TEST_F(ExtractionPageTest, FilesWhosePagesNeedNoPasswordOpenWithoutAsking) {
    PdfBuilder pdf;
    pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    pdf.addPage(PdfBuilder::fillRect(0, 0, 1, 10, 10, 50, 50));
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"attachments-rc4.pdf",
         tt::test::withEncryptedAttachment(pdf.build(), tt::test::AttachmentCipher::Rc4, "secret",
                                           "owner", "notes\n")},
        {"attachments-aesv3.pdf",
         tt::test::withEncryptedAttachment(pdf.build(), tt::test::AttachmentCipher::Aes256,
                                           "secret", "owner", "notes\n")},
        {"empty-owner.pdf",
         [&pdf] {
             PdfBuilder locked = pdf;
             locked.encrypt("secret", "");
             return locked.build();
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tt::test::writeFile(files / c.name, c.bytes);
        const auto asked = host.passwords.asked.size();
        const auto boxes = host.boxes.texts().size();
        std::vector<fs::path> passes;
        open(files / c.name, recordingPasses(passes));
        ASSERT_TRUE(waitForRunEnd());
        expectFinished();
        EXPECT_EQ(host.passwords.asked.size(), asked);
        EXPECT_EQ(passes, std::vector<fs::path>{files / c.name});
        EXPECT_EQ(itemTexts(), (QStringList{"Image0", "Image1"}));
        EXPECT_EQ(host.boxes.texts().size(), boxes);
        EXPECT_TRUE(page->openPreview(1));
    }
}

TEST_F(ExtractionPageTest, PicturesOfAFileTheLibraryCannotOpenComeBackThroughTheRecovery) {
    // The page tree node garbled: the library refuses the file; the rebuild without page
    // objects gives its two images back.
    std::string bytes = tt::test::readFile(files / "five.pdf");
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    tt::test::writeFile(files / "damaged.pdf", bytes);
    std::vector<fs::path> passes;
    open(files / "damaged.pdf", recordingPasses(passes));
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[2].parent_path() / "", page->workingFolder());
    EXPECT_EQ(itemTexts(), (QStringList{"Image0", "Image1"}));
    EXPECT_EQ(countText(), "2");
    EXPECT_EQ(host.boxes.count(), 0);
    EXPECT_TRUE(visible(Dlg::kRecoveredLine));
    EXPECT_EQ(page->control<QLabel>(Dlg::kRecoveredLine)->text(), "Recovered from a damaged file.");
    EXPECT_FALSE(visible(Dlg::kPartialLine));

    // The images came from the library's repair of the file itself: the full-size view reads
    // them from there by number, and the user's file stays where it is.
    const auto origin = tt::extraction::ThumbnailList::originOf(
        *page->control<QListWidget>(Dlg::kThumbnailList)->item(1));
    EXPECT_EQ(origin.pdf, files / "damaged.pdf");
    ASSERT_TRUE(page->openPreview(1));
    auto previews = page->findChildren<tt::extraction::PicturePreviewWindow *>();
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews[0]->picture().size(), QSize(2, 2));
    click(Dlg::kBackButton);
    EXPECT_TRUE(fs::exists(files / "damaged.pdf"));
}

// A black image whose soft mask hides its left half: the full-size view holds the mask as
// alpha and draws that half over a checkerboard, the right half black; it opens beside the
// wizard or, with no room at either side, centred over it.
TEST_F(ExtractionPageTest, TheFullSizeViewShowsTransparencyOverACheckerboardBesideTheWizard) {
    PdfBuilder pdf;
    const int mask = pdf.addGrayImage(2, 1, std::string("\x00\xff", 2));
    PdfBuilder::ImageParams black;
    black.width = 2;
    black.height = 1;
    black.samples = std::string(6, '\0');
    black.softMask = mask;
    const int image = pdf.addImage(black);
    pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, 100, 100), {.xobjects = {{"Im1", image}}});
    pdf.write(files / "masked.pdf");
    open(files / "masked.pdf");
    ASSERT_TRUE(waitForRunEnd());
    auto *list = page->control<QListWidget>(Dlg::kThumbnailList);
    int row = -1;
    for (int i = 0; i < list->count(); ++i) {
        const auto origin = tt::extraction::ThumbnailList::originOf(*list->item(i));
        if (origin.kind != tt::extraction::ExtractedPicture::Kind::Page && origin.number == image)
            row = i;
    }
    ASSERT_GE(row, 0);
    page->show();
    ASSERT_TRUE(page->openPreview(row));
    auto previews = page->findChildren<tt::extraction::PicturePreviewWindow *>();
    ASSERT_EQ(previews.size(), 1);
    const QImage &picture = previews[0]->picture();
    ASSERT_TRUE(picture.hasAlphaChannel());
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(1, 0)), 255);

    QWidget *canvas = previews[0]->findChild<QScrollArea *>()->widget();
    const QImage shot = canvas->grab().toImage();
    const QSize shown = previews[0]->shownSize();
    const QRect target(
        QPoint((canvas->width() - shown.width()) / 2, (canvas->height() - shown.height()) / 2),
        shown);
    ASSERT_GE(shown.width(), 4 * tt::extraction::PicturePreviewWindow::kCheckerSquare);
    QSet<QRgb> leftHalf;
    for (int x = target.left(); x < target.center().x() - 1; ++x)
        leftHalf.insert(shot.pixel(x, target.center().y()) | 0xff000000);
    EXPECT_EQ(leftHalf, (QSet<QRgb>{tt::extraction::PicturePreviewWindow::kCheckerLight,
                                    tt::extraction::PicturePreviewWindow::kCheckerDark}));
    EXPECT_EQ(shot.pixel(target.right() - 1, target.center().y()), qRgb(0, 0, 0));

    const QRect wizard = page->window()->frameGeometry();
    const QRect view = previews[0]->frameGeometry();
    const QRect screen = page->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(QRect(previews[0]->pos(), previews[0]->size())));
    const bool beside =
        !view.intersects(wizard) && view.top() < wizard.bottom() && view.bottom() > wizard.top();
    const bool centred = (view.center() - wizard.center()).manhattanLength() <= 2;
    EXPECT_TRUE(beside || centred)
        << "wizard " << wizard.x() << "," << wizard.y() << " " << wizard.width() << "x"
        << wizard.height() << ", view " << view.x() << "," << view.y() << " " << view.width() << "x"
        << view.height();
}

TEST_F(ExtractionPageTest, PartialPicturesOfACutFileAreCountedBesideTheRecoveredLine) {
    // A file without a page tree, cut inside its only image's compressed data: the recovery
    // keeps the rows that survived.
    PdfBuilder pdf;
    pdf.omitPageTree();
    PdfBuilder::ImageParams gray;
    gray.width = 2;
    gray.height = 6;
    gray.colorSpace = "/DeviceGray";
    gray.samples = "\x10\x10\x20\x20\x30\x30\x40\x40\x50\x50\x60\x60";
    pdf.addImage(gray);
    const std::string whole = pdf.build();
    const std::size_t data = whole.find("stream", whole.find("\n3 0 obj")) + 7;
    tt::test::writeFile(files / "cut.pdf", whole.substr(0, data + 9));
    open(files / "cut.pdf");
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    EXPECT_EQ(countText(), "1");
    EXPECT_TRUE(visible(Dlg::kRecoveredLine));
    EXPECT_TRUE(visible(Dlg::kPartialLine));
    EXPECT_EQ(page->control<QLabel>(Dlg::kPartialLine)->text(),
              "1 picture is partial: its data ends early.");
    EXPECT_EQ(Dlg::partialText(3), "3 pictures are partial: their data ends early.");
}

// A file the library reads as it is, one of whose images breaks off in its data: no recovery
// runs, and the line still says that the picture is partial.
TEST_F(ExtractionPageTest, PartialPicturesAreCountedWithoutTheRecoveryToo) {
    PdfBuilder pdf;
    const std::string rows = PdfBuilder::gradient(8, 8, 1);
    const int cut =
        pdf.addStream("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                      "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                      PdfBuilder::deflateBreakingOff(rows.substr(0, 24)));
    const int whole = pdf.addGrayImage(8, 8, rows);
    pdf.addPage(PdfBuilder::drawImage("A", 10, 10, 80, 80) +
                    PdfBuilder::drawImage("B", 100, 10, 80, 80),
                {.xobjects = {{"A", cut}, {"B", whole}}});
    pdf.write(files / "torn.pdf");
    open(files / "torn.pdf");
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    EXPECT_EQ(countText(), "3");
    EXPECT_FALSE(visible(Dlg::kRecoveredLine));
    EXPECT_TRUE(visible(Dlg::kPartialLine));
    EXPECT_EQ(page->control<QLabel>(Dlg::kPartialLine)->text(),
              "1 picture is partial: its data ends early.");
}

// Page renders of pages whose content could not be read in full are counted in a line of their
// own, whether the file itself gave them or the recovery's rebuilt PDF did; an intact file
// shows no such line.
struct ReadInPartCase {
    const char *name;
    std::function<std::string()> build;
    // Recovered: the file is no PDF, and the recovery's rebuilt PDF is the one built.
    bool recovered;
    const char *line; // nullptr: no line
};

class ExtractionPageReadInPartTest : public ExtractionPageTest,
                                     public ::testing::WithParamInterface<ReadInPartCase> {};

TEST_P(ExtractionPageReadInPartTest, PagesReadInPartHaveTheirLine) {
    const ReadInPartCase &c = GetParam();
    tt::test::writeFile(files / "built.pdf", c.build());
    Pipeline pipeline = Pipeline::standard();
    fs::path opened = files / "built.pdf";
    if (c.recovered) {
        tt::test::writeFile(files / "unreadable.pdf", "not a PDF at all\n");
        opened = files / "unreadable.pdf";
        pipeline.recover =
            [source = files / "built.pdf"](const fs::path &, const fs::path &folder, PassObserver &,
                                           const tt::extraction::RecoveryStage::Pass &pass,
                                           const tt::platform::RunControl &) {
                const fs::path rebuilt = folder / "rebuilt.pdf";
                fs::copy_file(source, rebuilt);
                return pass(rebuilt, {}).pictures;
            };
    }
    open(opened, std::move(pipeline));
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    EXPECT_EQ(visible(Dlg::kRecoveredLine), c.recovered);
    EXPECT_EQ(host.boxes.count(), 0);
    ASSERT_EQ(visible(Dlg::kReadInPartLine), c.line != nullptr);
    if (!c.line)
        return;
    auto *line = page->control<QLabel>(Dlg::kReadInPartLine);
    EXPECT_EQ(line->text(), QString::fromUtf8(c.line));
    // The whole sentence fits its place against the list's right edge, clear of the count and
    // the recovered line.
    const int textWidth = line->fontMetrics().horizontalAdvance(line->text());
    EXPECT_LE(textWidth, line->width());
    const QRect drawn(line->x() + line->width() - textWidth, line->y(), textWidth, line->height());
    for (const int neighbour : {Dlg::kTotalCount, Dlg::kRecoveredLine}) {
        auto *other = page->control<QLabel>(neighbour);
        const QRect otherText(
            other->pos(),
            QSize(other->fontMetrics().horizontalAdvance(other->text()), other->height()));
        EXPECT_FALSE(drawn.intersects(otherText)) << neighbour;
    }

    // A new run hides the line until it ends.
    page->showRunning();
    EXPECT_FALSE(visible(Dlg::kReadInPartLine));
}

std::string pdfOf(const std::function<void(PdfBuilder &)> &add) {
    PdfBuilder pdf;
    add(pdf);
    return pdf.build();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExtractionPageReadInPartTest,
    ::testing::Values(ReadInPartCase{"Intact",
                                     [] {
                                         return pdfOf([](PdfBuilder &p) {
                                             tt::test::DamagedPages::addIntactPage(p);
                                             tt::test::DamagedPages::addIntactPage(p);
                                         });
                                     },
                                     false, nullptr},
                      ReadInPartCase{"ContentStreamCut",
                                     [] {
                                         return pdfOf([](PdfBuilder &p) {
                                             tt::test::DamagedPages::addCutPage(p);
                                             tt::test::DamagedPages::addIntactPage(p);
                                         });
                                     },
                                     false, "1 page could not be read in full"},
                      ReadInPartCase{"ContentMissing",
                                     [] {
                                         return pdfOf([](PdfBuilder &p) {
                                             tt::test::DamagedPages::addPageWithoutContent(p);
                                             tt::test::DamagedPages::addIntactPage(p);
                                             tt::test::DamagedPages::addPageWithoutContent(p);
                                         });
                                     },
                                     false, "2 pages could not be read in full"},
                      ReadInPartCase{"FileCutInsideItsLastPage",
                                     [] { return tt::test::DamagedPages::cutInsideLastPage(true); },
                                     false, "1 page could not be read in full"},
                      ReadInPartCase{"RecoveredPagesReadInPart",
                                     [] {
                                         return pdfOf([](PdfBuilder &p) {
                                             for (int i = 0; i < 12; ++i)
                                                 tt::test::DamagedPages::addCutPage(p);
                                         });
                                     },
                                     true, "12 pages could not be read in full"}),
    [](const auto &info) { return std::string(info.param.name); });

// Pictures that only a rebuilt PDF gave: the rebuilt file is kept in a private folder of its
// own while the page shows them (the working folder is emptied at the end of the run), so the
// full-size view can decode them again; it goes with the page.
TEST_F(ExtractionPageTest, ARebuiltPdfThatGavePicturesIsKeptUntilThePageGoes) {
    tt::test::writeFile(files / "unreadable.pdf", "not a PDF at all\n");
    Pipeline pipeline = Pipeline::standard();
    pipeline.recover =
        [source = files / "five.pdf"](const fs::path &, const fs::path &folder, PassObserver &,
                                      const tt::extraction::RecoveryStage::Pass &pass,
                                      const tt::platform::RunControl &) {
            const fs::path rebuilt = folder / "rebuilt.pdf";
            fs::copy_file(source, rebuilt);
            return pass(rebuilt, {}).pictures;
        };
    open(files / "unreadable.pdf", std::move(pipeline));
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    EXPECT_EQ(countText(), "5");
    EXPECT_TRUE(visible(Dlg::kRecoveredLine));
    EXPECT_FALSE(fs::exists(page->workingFolder() / "rebuilt.pdf"));
    const fs::path kept = tt::extraction::ThumbnailList::originOf(
                              *page->control<QListWidget>(Dlg::kThumbnailList)->item(3))
                              .pdf;
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(fs::is_regular_file(kept));
    EXPECT_NE(kept.parent_path(), page->workingFolder().parent_path());
    EXPECT_EQ(fs::status(kept.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_TRUE(page->openPreview(3));
    auto previews = page->findChildren<tt::extraction::PicturePreviewWindow *>();
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews[0]->picture().size(), QSize(4, 3));

    page.reset();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_FALSE(fs::exists(kept.parent_path()));
}

// A kept folder outlives a program that was killed. The next program's first run clears what
// ended programs left, and nothing of a program still running.
TEST_F(ExtractionPageTest, KeptFilesOfAnEndedProgramGoWithTheNextRun) {
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const fs::path left = temp.path() / ("tt-preview-" + std::to_string(ended) + "-Ab3dEf");
    const fs::path living = temp.path() / ("tt-preview-" + std::to_string(::getppid()) + "-Gh5jKl");
    for (const fs::path &folder : {left, living}) {
        fs::create_directory(folder);
        tt::test::writeFile(folder / "rebuilt-1.pdf", "%PDF-1.4\n");
    }

    open(files / "five.pdf");
    ASSERT_TRUE(waitForRunEnd());
    expectFinished();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(living / "rebuilt-1.pdf"));
}

// The worker empties the working folder before it lowers the running flag: once the flag is
// down, Back lets a new page start on the same folder, which the old worker must have left.
TEST_F(ExtractionPageTest, WorkingFolderIsEmptyOnceTheFlagGoesDown) {
    Pipeline pipeline;
    // The pass runs while the flag is up; it says when it is done, so that the watcher cannot
    // miss the flag's rise on a loaded machine, only see its fall late.
    std::promise<void> passDone;
    std::atomic<bool> passRan{false};
    pipeline.pass = [&](const fs::path &, const fs::path &scratch, PassObserver &, PassOptions) {
        for (int i = 0; i < 2000; ++i)
            tt::test::writeFile(scratch.parent_path() / ("left-" + std::to_string(i)), "x");
        passRan = true;
        passDone.set_value();
        return true;
    };
    pipeline.recover = [](auto &&...) { return 0; };
    std::atomic<bool> watching{true};
    std::atomic<long> leftWhenDown{-1};
    std::thread watcher([&, passed = passDone.get_future()] {
        const std::atomic<std::int32_t> &flag = host.runState().runningFlag;
        while (watching &&
               passed.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        }
        while (watching && flag.load() != 0)
            std::this_thread::yield();
        if (!watching)
            return;
        const fs::path folder = tt::platform::WorkingFolder::working_folder_path();
        leftWhenDown = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    });
    open(files / "five.pdf", pipeline);
    const bool ended = waitForRunEnd();
    // The run may end before the watcher had its turn: it then still looks, and finds the flag
    // down. It is called off only when there is nothing for it to see.
    if (!ended || !passRan)
        watching = false;
    watcher.join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(passRan);
    EXPECT_EQ(leftWhenDown.load(), 0);
}

TEST_F(ExtractionPageTest, StopDuringTheScanSkipsBothRebuilds) {
    // The padding makes the scan long enough to report a position between the two ends of the bar,
    // which is where the gate holds it.
    tt::test::writeFile(files / "damaged.pdf", "%PDF-1.4\n" + scanPadding(400000) +
                                                   "1 0 obj\n<</Type/Catalog>>\nendobj\n");
    tt::test::Gate gate;
    std::vector<fs::path> passes;
    Pipeline pipeline = recordingPasses(passes);
    pipeline.recover = [&gate](const fs::path &pdf, const fs::path &folder, PassObserver &observer,
                               const auto &rebuiltPass, const tt::platform::RunControl &control) {
        // Lives on the stack of this call, which is enough because the stage is run to its end
        // inside it. The other steps of the run keep the unwrapped observer.
        tt::test::PausingObserver pausing(observer, gate, tt::test::PausingObserver::kInScan);
        return tt::extraction::RecoveryStage::run(pdf, folder, pausing, rebuiltPass, control);
    };
    open(files / "damaged.pdf", pipeline);
    ASSERT_TRUE(tt::test::waitUntil([&] { return gate.arrived(); }));

    // The bar follows the scan, per mille.
    auto *bar = page->control<QProgressBar>(Dlg::kProgressBar);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), 1000);
    expectRunning();

    // The answer is queued before the click, because the question is asked while the click is
    // being handled. The gate opens only afterwards, so that the scan goes on with the flag
    // already down.
    host.boxes.queueYes();
    click(Dlg::kStopButton);
    gate.open();
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    // The file itself and its objects as the library repaired them; no rebuilt PDF.
    EXPECT_EQ(passes, (std::vector<fs::path>{files / "damaged.pdf", files / "damaged.pdf"}));
    EXPECT_EQ(host.boxes.texts(), (QStringList{kStopQuestion, kStoppedEmpty}));
}

// --- Stop, Back and Close while the worker runs

struct StopCase {
    const char *name;
    bool confirm;
    QStringList items;
    QStringList boxes;
};

class ExtractionPageStopTest : public ExtractionPageTest,
                               public ::testing::WithParamInterface<StopCase> {};

TEST_P(ExtractionPageStopTest, StopAsksFirst) {
    tt::test::Gate gate;
    open(files / "five.pdf", pausingAtFirstPicture(gate));
    ASSERT_TRUE(tt::test::waitUntil([&] { return gate.arrived(); }));
    expectRunning();

    GetParam().confirm ? host.boxes.queueYes() : host.boxes.queueNo();
    click(Dlg::kStopButton);
    EXPECT_EQ(host.runState().runningFlag.load(), GetParam().confirm ? 0 : 1);
    gate.open();
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    EXPECT_EQ(itemTexts(), GetParam().items);
    EXPECT_EQ(countText(), QString::number(GetParam().items.size()));
    EXPECT_TRUE(visible(Dlg::kTotalCount));
    EXPECT_EQ(host.boxes.texts(), GetParam().boxes);
    ASSERT_GE(host.boxes.shown().size(), 1u);
    EXPECT_EQ(host.boxes.shown()[0].buttons, tt::platform::MessageBoxes::Buttons::YesNo);
    EXPECT_EQ(host.boxes.shown()[0].icon, tt::platform::MessageBoxes::Icon::Information);
}

INSTANTIATE_TEST_SUITE_P(
    Stop, ExtractionPageStopTest,
    ::testing::Values(StopCase{"AnsweredNo",
                               false,
                               {"Image0", "Image1", "Image2", "Image3", "Image4"},
                               {kStopQuestion}},
                      // Stopped before the labelling: the thumbnail made so far is still shown.
                      StopCase{"AnsweredYes", true, {"Image0"}, {kStopQuestion, kStoppedShown}}),
    [](const auto &info) { return std::string(info.param.name); });

// Stop ends a page that would draw for hours in the middle: the run ends at once, the cut page
// gives no thumbnail, and the page says it was stopped.
TEST_F(ExtractionPageTest, StopEndsAPageInTheMiddle) {
    tt::test::SlowPages::write(tt::test::SlowPages::Family::FineTiling, files / "slow.pdf");
    open(files / "slow.pdf");
    ASSERT_TRUE(tt::test::waitUntil([this] { return host.runState().runningFlag != 0; }));
    // Inside the page's drawing by now.
    QTest::qWait(300);
    expectRunning();
    host.boxes.queueYes();
    click(Dlg::kStopButton);
    ASSERT_TRUE(waitForRunEnd()) << "the page ran on";
    expectFinished();
    EXPECT_TRUE(itemTexts().isEmpty());
    EXPECT_EQ(host.boxes.texts(), (QStringList{kStopQuestion, kStoppedEmpty}));
}

TEST_F(ExtractionPageTest, BackAndCloseWaitForTheRun) {
    tt::test::Gate gate;
    open(files / "five.pdf", pausingAtFirstPicture(gate));
    ASSERT_TRUE(tt::test::waitUntil([&] { return gate.arrived(); }));

    // Three ways to leave the page, each refused with the same notice and without a question. No
    // answer is queued, and the checks below show that neither the page, the owner nor the run was
    // touched.
    click(Dlg::kBackButton);
    click(Page::kCloseButton);
    click(Page::kCaptionCloseButton);
    EXPECT_EQ(host.boxes.texts(), (QStringList{kWaitForRun, kWaitForRun, kWaitForRun}));
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(owner->isVisible());
    EXPECT_FALSE(page->isWindowDestroyed());
    EXPECT_EQ(host.applicationClosed, 0);
    expectRunning();

    gate.open();
    ASSERT_TRUE(waitForRunEnd());
    expectFinished();
    EXPECT_EQ(countText(), "5");
    click(Dlg::kBackButton);
    EXPECT_TRUE(owner->isVisible());
    EXPECT_TRUE(page->isWindowDestroyed());
}

// After a confirmed Stop the user may leave while the worker still finishes its page.
// A confirmed Stop lowers the running flag at once, but the page stays busy until its worker
// has ended: Back and Close wait for it, and the stopped run's end is shown on this page.
TEST_F(ExtractionPageTest, BackAndCloseWaitForAStoppedWorkersEnd) {
    tt::test::Gate gate;
    open(files / "five.pdf", pausingAtFirstPicture(gate));
    ASSERT_TRUE(tt::test::waitUntil([&] { return gate.arrived(); }));
    host.boxes.queueYes();
    click(Dlg::kStopButton);
    EXPECT_EQ(host.runState().runningFlag.load(), 0);
    for (int button : {static_cast<int>(Dlg::kBackButton), Page::kCloseButton}) {
        host.boxes.clear();
        click(button);
        EXPECT_EQ(host.boxes.texts(), QStringList{"Please wait for the running process."})
            << button;
    }
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(owner->isVisible());

    host.boxes.clear();
    gate.open();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_FALSE(page->isBusy());
    EXPECT_EQ(host.boxes.texts(), QStringList{Dlg::kStoppedWithImages});

    // Idle: Back goes, and the page made next starts on a sequence without the old worker.
    click(Dlg::kBackButton);
    EXPECT_TRUE(owner->isVisible());
    open(files / "five.pdf");
    ASSERT_TRUE(waitForRunEnd());
    expectFinished();
    EXPECT_EQ(countText(), "5");
}

TEST_F(ExtractionPageTest, StoppedWorkerOutlivesAConfirmedClose) {
    tt::test::Gate gate;
    open(files / "five.pdf", pausingAtFirstPicture(gate));
    ASSERT_TRUE(tt::test::waitUntil([&] { return gate.arrived(); }));
    host.boxes.queueYes();
    click(Dlg::kStopButton);
    // A worker held where the Stop does not reach must not keep the user from leaving: a
    // while after the Stop, Close asks its question again.
    click(Page::kCloseButton);
    EXPECT_EQ(host.applicationClosed, 0);
    QTest::qWait(static_cast<int>(Page::kCloseAfterStop.count()) + 50);
    EXPECT_TRUE(page->isBusy());
    host.boxes.queueYes();
    click(Page::kCloseButton);
    EXPECT_EQ(host.applicationClosed, 1);

    // The application ends: its pages go while the worker is still inside its pass.
    const fs::path folder = page->workingFolder();
    page.reset();
    owner.reset();
    gate.open();
    EXPECT_TRUE(WorkerSequence::wait_for_all(std::chrono::seconds(20)));
    EXPECT_EQ(host.runState().runningFlag.load(), 0);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(host.boxes.texts(),
              (QStringList{kStopQuestion, "Please wait for the running process.",
                           "Do you want to close the application?"}));
}

// --- The end steps run however the steps before them ended

struct FaultCase {
    // Describes one failing step. The real pass runs before the failure only when both flags are
    // set.
    const char *name;
    bool inFirstPass;   // else in the recovery stage
    bool afterPictures; // the failing pass had labelled its thumbnails already
};

class ExtractionPageFaultTest : public ExtractionPageTest,
                                public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExtractionPageFaultTest, EndStepsAlwaysRun) {
    const FaultCase &fault = GetParam();
    // The failing step leaves files behind, as a pass or a rebuild cut short would.
    auto litter = [](const fs::path &folder) {
        // expectFinished() demands an empty working folder, so these two files show whether the
        // cleanup ran after the exception. One is named like a rebuilt PDF.
        tt::test::writeFile(folder / "tmp.png", "half a picture");
        tt::test::writeFile(folder / "Tmp7A.pdf", "%PDF-1.4\n");
    };
    Pipeline pipeline = Pipeline::standard();
    pipeline.pass = [fault, litter,
                     real = pipeline.pass](const fs::path &pdf, const fs::path &scratch,
                                           PassObserver &observer, PassOptions options) {
        if (fault.inFirstPass) {
            if (fault.afterPictures)
                real(pdf, scratch, observer, options);
            litter(scratch.parent_path());
            throw std::runtime_error("pass failed");
        }
        // No pictures and no exception, so the run goes on to the recovery, which then fails.
        return false;
    };
    // The return type is spelled out because the body only throws; deduced, it would be void and
    // not fit a step that returns a count.
    pipeline.recover = [fault, litter](const fs::path &, const fs::path &folder, PassObserver &,
                                       auto &&, auto &&) -> int {
        litter(folder);
        throw std::bad_alloc();
    };
    open(files / "five.pdf", pipeline);
    ASSERT_TRUE(waitForRunEnd());

    expectFinished();
    // The failure itself is not reported. Thumbnails already labelled stay without a message;
    // otherwise the user gets the same notice as for a file without images.
    if (fault.afterPictures) {
        EXPECT_EQ(countText(), "5");
        EXPECT_EQ(host.boxes.count(), 0);
    } else {
        EXPECT_TRUE(itemTexts().isEmpty());
        EXPECT_EQ(host.boxes.texts(), QStringList{kNoImages});
    }
    click(Dlg::kBackButton);
    EXPECT_TRUE(page->isWindowDestroyed());
}

INSTANTIATE_TEST_SUITE_P(Faults, ExtractionPageFaultTest,
                         ::testing::Values(FaultCase{"FirstPassAtOnce", true, false},
                                           FaultCase{"FirstPassAfterPictures", true, true},
                                           FaultCase{"Rebuild", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The full-size view

// The file dialog of "Save as…" without a human: answers with the queued name.
class ScriptedPictureFileDialog : public tt::extraction::PictureFileDialog {
public:
    // Stays in force until it is changed, so a test sets it before each save. An empty name means
    // Cancel.
    QString answer;
    QStringList suggested;
    QString saveFileName(QWidget *, const QString &suggestedName) override {
        suggested << suggestedName;
        return answer;
    }
};

class PicturePreviewTest : public ExtractionPageTest {
protected:
    void SetUp() override {
        ExtractionPageTest::SetUp();
        open(files / "five.pdf");
        ASSERT_TRUE(waitForRunEnd());
        auto dialog = std::make_unique<ScriptedPictureFileDialog>();
        // The page takes ownership of the dialog; this pointer is valid only as long as that page
        // lives.
        fileDialog = dialog.get();
        page->setPictureFileDialog(std::move(dialog));
    }
    // Returns null both when no preview is open and when there are several, so a test that expects
    // one window also notices a second. The windows are found as children of the page.
    tt::extraction::PicturePreviewWindow *onlyPreview() {
        auto previews = page->findChildren<tt::extraction::PicturePreviewWindow *>();
        return previews.size() == 1 ? previews[0] : nullptr;
    }
    ScriptedPictureFileDialog *fileDialog = nullptr;
};

TEST_F(PicturePreviewTest, DoubleClickOpensThePictureAtFullSizeInAWindowOfItsOwn) {
    auto *view = page->control<QListWidget>(Dlg::kThumbnailList);
    // Thumbnails 0-2 are the pages (200 x 200, 200 x 200, 300 x 200), 3 and 4 the images.
    const std::vector<QSize> sizes = {{200, 200}, {200, 200}, {300, 200}, {4, 3}, {2, 2}};
    for (int row = 0; row < 5; ++row) {
        // Mouse events go to a point of the viewport, so the item has to be scrolled into it
        // first.
        view->scrollToItem(view->item(row));
        // As the window system delivers it: a click, then the second press as a double-click.
        const QPoint at = view->visualItemRect(view->item(row)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        auto *preview = onlyPreview();
        ASSERT_NE(preview, nullptr) << row;
        EXPECT_TRUE(preview->isWindow());
        EXPECT_TRUE(preview->isVisible());
        EXPECT_EQ(preview->picture().size(), sizes[static_cast<std::size_t>(row)]) << row;
        // Leaves the next turn with one window again; a second one would make onlyPreview() return
        // null. Deleting a QObject also takes it off its parent's list of children.
        delete preview;
    }
    // The first page's render lies on white; the red rectangle is at its place.
    ASSERT_TRUE(page->openPreview(0));
    const QImage first = onlyPreview()->picture();
    EXPECT_EQ(first.pixelColor(150, 20), QColor(Qt::white));
    // The rectangle covers x 10 to 110 and y 10 to 70, counted from the bottom of the page. On a
    // page 200 high this is rows 130 to 190 from the top, so (50, 160) lies inside and (150, 20)
    // outside.
    const QColor red = first.pixelColor(50, 160);
    // The fill is 0.8 red and 0.1 blue, about 204 and 26 of 255; the limits leave room for colour
    // conversion.
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.blue(), 60);
}

TEST_F(PicturePreviewTest, FitsTheWindowOrShowsActualSize) {
    ASSERT_TRUE(page->openPreview(3)); // a 4 x 3 image
    auto *preview = onlyPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->isActualSize());
    // Fitted: as large as the window lets it be, with its shape.
    const QSize fitted = preview->shownSize();
    EXPECT_GT(fitted.width(), 4);
    // For a 4:3 shape, width * 3 / height is 4, for example 400 * 3 / 300. The tolerance covers
    // rounding to whole pixels.
    EXPECT_NEAR(fitted.width() * 3.0 / fitted.height(), 4.0, 0.1);
    preview->setActualSize(true);
    EXPECT_EQ(preview->shownSize(), QSize(4, 3));
    preview->setActualSize(false);
    EXPECT_EQ(preview->shownSize(), fitted);
}

TEST_F(PicturePreviewTest, SaveAsWritesTheFileTheUserNames) {
    ASSERT_TRUE(page->openPreview(2));
    auto *preview = onlyPreview();
    ASSERT_NE(preview, nullptr);
    for (const char *name : {"page.png", "page.jpg", "no-type"}) {
        fileDialog->answer = QString::fromStdString((files / name).string());
        preview->saveAs();
    }
    EXPECT_EQ(fileDialog->suggested.value(0), "Image2.png");
    EXPECT_EQ(QImage(QString::fromStdString((files / "page.png").string())).size(),
              QSize(300, 200));
    EXPECT_EQ(QImage(QString::fromStdString((files / "page.jpg").string())).size(),
              QSize(300, 200));
    // A name without a picture type gets ".png".
    EXPECT_EQ(QImage(QString::fromStdString((files / "no-type.png").string())).size(),
              QSize(300, 200));
    // Cancel writes nothing and says nothing.
    fileDialog->answer.clear();
    preview->saveAs();
    EXPECT_EQ(host.boxes.count(), 0);
    // A folder that does not exist is told, not ignored.
    fileDialog->answer = QString::fromStdString((files / "missing" / "x.png").string());
    preview->saveAs();
    ASSERT_EQ(host.boxes.count(), 1);
    EXPECT_TRUE(host.boxes.lastText().startsWith("The picture could not be saved"));
}

TEST_F(PicturePreviewTest, CopyPutsThePictureOnTheClipboard) {
    // Cleared first, so that a picture left by another test cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(page->openPreview(3));
    onlyPreview()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(4, 3));
}

TEST_F(PicturePreviewTest, RightClickOffersSaveAsAndCopy) {
    QGuiApplication::clipboard()->clear();
    auto *view = page->control<QListWidget>(Dlg::kThumbnailList);
    QStringList offered;
    tt::test::whenModalShown([&](QWidget *shown) {
        auto *menu = qobject_cast<QMenu *>(shown);
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            offered << action->text();
        menu->actions().value(1)->trigger(); // Copy
        menu->close();
    });
    const QPoint at = view->visualItemRect(view->item(4)).center();
    emit view->customContextMenuRequested(at);
    EXPECT_EQ(offered, (QStringList{"Save as…", "Copy"}));
    EXPECT_TRUE(
        tt::test::waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(2, 2));
    EXPECT_EQ(onlyPreview(), nullptr);

    fileDialog->answer = QString::fromStdString((files / "image.png").string());
    ASSERT_TRUE(page->savePictureAs(4));
    EXPECT_EQ(QImage(QString::fromStdString((files / "image.png").string())).size(), QSize(2, 2));
}

} // namespace
