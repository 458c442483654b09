// The save page on Qt's offscreen platform: its controls and guards, and real save runs over
// PDFs built in the test, with the real engine and real files on disk.
#include "platform/WorkingFolder.h"
#include "platform/ui/RunState.h"
#include "platform/ui/SentMessageChannel.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"
#include "save/ui/FolderBrowser.h"
#include "support/DamagedPages.h"
#include "support/PdfBuilder.h"
#include "support/hostile/SlowPages.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/TestPageHost.h"

#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tt::platform::MessageBoxes;
using tt::platform::Page;
using tt::save::CTolvenPDFSaveFileDlg;
using tt::test::PdfBuilder;

namespace {

// Answers a browse request at once with a fixed path, so that a test never waits on a real folder
// dialog. It also keeps the title of each request, so a test can tell afterwards whether the page
// asked at all.
class ScriptedFolderBrowser : public tt::save::FolderBrowser {
public:
    // Null until a test sets it, which the page sees as a dialog closed without a choice.
    QString answer;
    // One entry for each call, in order; an empty list proves that the browser was never opened.
    QStringList titles;
    QString browseFolder(QWidget *, const QString &title) override {
        titles << title;
        return answer;
    }
};

// Two pages and two images (objects 3 and 4).
fs::path makePdf(const fs::path &path) {
    // The images are added before the pages, which gives them the object numbers 3 and 4 that the
    // expected names "image-0003" and "image-0004" rest on. No page draws the gray image, yet it
    // is expected on disk like the other: two pages and two images make the four pictures that the
    // tests count for each such file.
    PdfBuilder pdf;
    const int rgb = pdf.addRgbImage(16, 12, PdfBuilder::gradient(16, 12, 3));
    pdf.addGrayImage(8, 8, PdfBuilder::gradient(8, 8, 1));
    pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", rgb}}});
    pdf.addPage(PdfBuilder::fillRect(0, 0, 1, 0, 0, 50, 50));
    // Lets callers name a folder that is not there yet, such as "in", "many" or "a"; for a folder
    // that exists this does nothing.
    fs::create_directories(path.parent_path());
    pdf.write(path);
    return path;
}

// Lists the direct entries of a folder, sorted by name, so that a comparison does not depend on
// the order in which workers finished. Hidden names are listed too, and so are the source PDFs
// when pictures are saved beside them: a folder with one PDF and its four pictures gives 5. A
// folder that does not exist makes the iterator throw.
std::set<std::string> filesIn(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Holds one page under test with its surroundings. SetUp() leaves the page unmade, so a test can
// still change the run state before it calls open(); after that it drives the page through its
// controls, and reads the results from the host's recorded boxes and from the folders on disk.
class SavePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.runState().selectionMode = tt::platform::SelectionSingleFile;
        host.runState().selectedPdfPath = makePdf(dir / "in/report.pdf");
        owner.create();
        fs::create_directories(dir / "out");
    }
    // Destroys the page while its owner, the host and the temporary folders still exist. This
    // matters most when an ASSERT leaves a test early with a run still going: the run has to end
    // before the folders it writes to are removed.
    void TearDown() override { page.reset(); }

    // The page as the owning page's Next makes it.
    CTolvenPDFSaveFileDlg &open() {
        // When a page is already open, the new one is built first and the old one is destroyed by
        // the assignment. Tests that need the old page gone before that reset the pointer
        // themselves.
        page = std::make_unique<CTolvenPDFSaveFileDlg>(owner);
        auto scripted = std::make_unique<ScriptedFolderBrowser>();
        // The raw pointer has to be taken before the move below, which leaves the unique_ptr
        // empty.
        browser = scripted.get();
        page->setFolderBrowser(std::move(scripted));
        page->create();
        page->showPage();
        return *page;
    }
    // The click is delivered before this returns, so what the page does directly in answer can be
    // checked on the next line. A disabled control does not react to it.
    void click(int number) { QTest::mouseClick(page->control(number), Qt::LeftButton); }
    // Sets the text as a program does, without key events. An empty path gives an empty field,
    // which is the "no destination" case.
    void setDestination(const fs::path &folder) {
        page->control<QLineEdit>(CTolvenPDFSaveFileDlg::kDestinationEdit)
            ->setText(QString::fromStdString(folder.string()));
    }
    bool checked(int radio) { return page->control<QRadioButton>(radio)->isChecked(); }
    // Enough files that a run is still going when the test acts on it.
    std::vector<fs::path> manyPdfs() {
        // 40 files with 4 pictures each would give 160 pictures in a full run. The tests that cut
        // a run short use this number as their upper bound, so the two must change together.
        std::vector<fs::path> pdfs;
        for (int i = 0; i < 40; ++i)
            pdfs.push_back(makePdf(dir / "many" / ("doc" + std::to_string(i) + ".pdf")));
        return pdfs;
    }
    // Gives up after 30 s and returns false, so callers wrap it in an ASSERT. The end of a run
    // reaches the page through the event loop, so isSaving() can still be true when the workers
    // have long finished; it turns false only once the wait lets events through.
    bool waitForEnd() {
        return tt::test::waitUntil([&] { return !page->isSaving(); }, 30000);
    }

    // The order of these members counts: each is built after those above it and destroyed before
    // them. The owner is built on the host, and the page on the owner, so neither may move above
    // what it uses.
    tt::test::PrivateTempFolder temp;
    tt::test::TempDir dir{"tt-savepage"};
    tt::test::TestPageHost host;
    Page owner{CTolvenPDFSaveFileDlg::dialogTemplate163(), host};
    std::unique_ptr<CTolvenPDFSaveFileDlg> page;
    // Not owned: it points into the object handed to the page in open(), and is null before the
    // first open(). It must not be used after the page is gone.
    ScriptedFolderBrowser *browser = nullptr;
};

TEST_F(SavePageTest, OpensEmptyWithPngAndRemovesTheWorkingFolder) {
    const fs::path working = tt::platform::WorkingFolder::working_folder_path();
    // Without this check the one after open() would also pass if there had been no folder to
    // remove.
    ASSERT_TRUE(fs::is_directory(working));
    open();
    EXPECT_FALSE(fs::exists(working));
    EXPECT_TRUE(checked(CTolvenPDFSaveFileDlg::kPngRadio));
    EXPECT_EQ(page->outputFormat(), tt::imaging::OutputFormat::Png);
    for (int hidden :
         {CTolvenPDFSaveFileDlg::kStopButton, CTolvenPDFSaveFileDlg::kWaitLine,
          CTolvenPDFSaveFileDlg::kFirstProgressBar, CTolvenPDFSaveFileDlg::kSecondProgressBar,
          CTolvenPDFSaveFileDlg::kFirstStatusLine, CTolvenPDFSaveFileDlg::kSecondStatusLine})
        EXPECT_FALSE(page->control(hidden)->isVisible()) << hidden;
    // A widget counts as visible only when its parents are shown as well, so this line also proves
    // that the controls above are hidden one by one and not because the whole page is.
    EXPECT_TRUE(page->control(CTolvenPDFSaveFileDlg::kSaveButton)->isVisible());
    EXPECT_EQ(page->selectionMode(), tt::platform::SelectionSingleFile);
}

TEST_F(SavePageTest, FormatButtonsKeepExactlyOneSelected) {
    open();
    // The steps build on each other: each one starts from the selection the step before has left.
    // Png is selected on opening, so the first click goes to another format and has something to
    // change.
    struct Step {
        int clicked;
        tt::imaging::OutputFormat format;
    } steps[] = {{CTolvenPDFSaveFileDlg::kJpegRadio, tt::imaging::OutputFormat::Jpeg},
                 {CTolvenPDFSaveFileDlg::kGifRadio, tt::imaging::OutputFormat::Gif},
                 {CTolvenPDFSaveFileDlg::kPngRadio, tt::imaging::OutputFormat::Png},
                 // A click on the selected one leaves it selected.
                 {CTolvenPDFSaveFileDlg::kPngRadio, tt::imaging::OutputFormat::Png},
                 {CTolvenPDFSaveFileDlg::kBmpRadio, tt::imaging::OutputFormat::Bmp}};
    for (const Step &step : steps) {
        click(step.clicked);
        int selected = 0;
        // Looking at the clicked button alone would miss a second one left on, so the selected
        // buttons of the row are counted.
        for (int radio : {CTolvenPDFSaveFileDlg::kPngRadio, CTolvenPDFSaveFileDlg::kJpegRadio,
                          CTolvenPDFSaveFileDlg::kBmpRadio, CTolvenPDFSaveFileDlg::kGifRadio})
            selected += checked(radio) ? 1 : 0;
        EXPECT_EQ(selected, 1) << step.clicked;
        EXPECT_TRUE(checked(step.clicked));
        EXPECT_EQ(page->outputFormat(), step.format);
    }
}

TEST_F(SavePageTest, SourceFolderOptionGreysTheDestinationAndKeepsItsText) {
    open();
    setDestination("/typed/before");
    click(CTolvenPDFSaveFileDlg::kSourceFolderCheck);
    EXPECT_FALSE(page->control(CTolvenPDFSaveFileDlg::kDestinationEdit)->isEnabled());
    EXPECT_FALSE(page->control(CTolvenPDFSaveFileDlg::kBrowseButton)->isEnabled());
    // The second click unticks the option. The text must still be the typed one, so greying the
    // field may neither clear it nor put the source folder in its place.
    click(CTolvenPDFSaveFileDlg::kSourceFolderCheck);
    EXPECT_TRUE(page->control(CTolvenPDFSaveFileDlg::kDestinationEdit)->isEnabled());
    EXPECT_TRUE(page->control(CTolvenPDFSaveFileDlg::kBrowseButton)->isEnabled());
    EXPECT_EQ(page->control<QLineEdit>(CTolvenPDFSaveFileDlg::kDestinationEdit)->text(),
              "/typed/before");
}

TEST_F(SavePageTest, BrowsingTakesOnlyAnExistingFolder) {
    open();
    setDestination("/typed");
    const QString out = QString::fromStdString((dir / "out").string());
    // Three answers that must leave the typed text alone: a dialog closed without a choice, a
    // folder that does not exist, and a path that exists but is a file.
    for (const QString &answer : {QString(), QString("/no/such/folder"),
                                  QString::fromStdString((dir / "in/report.pdf").string())}) {
        browser->answer = answer;
        click(CTolvenPDFSaveFileDlg::kBrowseButton);
        EXPECT_EQ(page->control<QLineEdit>(CTolvenPDFSaveFileDlg::kDestinationEdit)->text(),
                  "/typed")
            << answer.toStdString();
    }
    // Blanks around an existing folder's path are dropped: two in front and one behind are added
    // here, and the field must show the bare path.
    browser->answer = "  " + out + " ";
    click(CTolvenPDFSaveFileDlg::kBrowseButton);
    EXPECT_EQ(page->control<QLineEdit>(CTolvenPDFSaveFileDlg::kDestinationEdit)->text(), out);
    EXPECT_EQ(browser->titles.first(), "Select location to select file(s).");
    // Refused answers are passed over silently; none of the four clicks may bring up a message.
    EXPECT_EQ(host.boxes.count(), 0);
}

TEST_F(SavePageTest, UnusableDestinationIsReportedAndNothingStarts) {
    open();
    tt::test::writeFile(dir / "a-file", "x");
    fs::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0555);
    // The messages are compared by a part of their text, as the full ones may name the folder. The
    // missing folder brings up the question whether to create it; no answer is queued here, and
    // the run must not start without a Yes.
    struct Case {
        fs::path folder;
        const char *message;
    } cases[] = {{"", "No destination folder was chosen."},
                 {dir / "missing", "does not exist"},
                 {dir / "a-file", "is not a folder"},
                 {dir / "locked", "is not writable"}};
    for (const Case &c : cases) {
        if (c.folder == dir / "locked" && ::geteuid() == 0) {
            std::cout << "root writes into read-only folders: that case is skipped\n";
            continue;
        }
        // Boxes add up over the cases, so they are cleared to let the count of 1 below speak for
        // this case alone.
        host.boxes.clear();
        setDestination(c.folder);
        click(CTolvenPDFSaveFileDlg::kSaveButton);
        ASSERT_EQ(host.boxes.count(), 1) << c.folder;
        EXPECT_TRUE(host.boxes.lastText().contains(c.message))
            << host.boxes.lastText().toStdString();
        EXPECT_FALSE(page->isSaving());
        EXPECT_TRUE(page->control(CTolvenPDFSaveFileDlg::kSaveButton)->isVisible());
        // The shared flag is checked besides isSaving(), since it belongs to the host's run state
        // and not to the page.
        EXPECT_EQ(host.runState().runningFlag.load(), 0);
    }
    ::chmod((dir / "locked").c_str(), 0755);
    // The usable folder beside the refused ones was never chosen, so nothing may have landed there
    // either.
    EXPECT_TRUE(filesIn(dir / "out").empty());
}

// The single-file road ends with the pictures on disk in every format.
TEST_F(SavePageTest, SaveWritesEveryPictureInTheChosenFormat) {
    open();
    // The extension serves twice, as the name of this case's folder and as the end of the expected
    // file names. One page does all four runs in turn, which also shows that a finished run leaves
    // it ready for the next.
    struct Case {
        int radio;
        const char *ext;
    } cases[] = {{CTolvenPDFSaveFileDlg::kPngRadio, "png"},
                 {CTolvenPDFSaveFileDlg::kJpegRadio, "jpg"},
                 {CTolvenPDFSaveFileDlg::kBmpRadio, "bmp"},
                 {CTolvenPDFSaveFileDlg::kGifRadio, "gif"}};
    for (const Case &c : cases) {
        host.boxes.clear();
        const fs::path out = dir / c.ext;
        fs::create_directories(out);
        setDestination(out);
        click(c.radio);
        click(CTolvenPDFSaveFileDlg::kSaveButton);
        // These checks cannot lose a race against a quick run: its end is told through the event
        // loop, which does not run between the click and waitForEnd().
        EXPECT_TRUE(page->isSaving());
        EXPECT_TRUE(page->control(CTolvenPDFSaveFileDlg::kStopButton)->isVisible());
        EXPECT_FALSE(page->control(CTolvenPDFSaveFileDlg::kSaveButton)->isVisible());
        EXPECT_TRUE(page->control(CTolvenPDFSaveFileDlg::kWaitLine)->isVisible());
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(host.boxes.count(), 1);
        EXPECT_EQ(host.boxes.lastText(), "4 pictures were saved.");
        const std::string ext = c.ext;
        // A page's name carries its page number in three digits, an image's name its object number
        // in four. The images therefore start at 0003 and not at 0001.
        EXPECT_EQ(filesIn(out),
                  (std::set<std::string>{"report-page-001." + ext, "report-page-002." + ext,
                                         "report-image-0003." + ext, "report-image-0004." + ext}));
        for (const std::string &name : filesIn(out)) {
            // QImage gives a null picture when it cannot decode a file, so this proves real
            // content in each format and not just a file with the right name.
            const QImage picture(QString::fromStdString((out / name).string()));
            ASSERT_FALSE(picture.isNull()) << name;
            // A page render is paper: what the page leaves unpainted (its top right corner
            // here) is opaque white in every format, never see-through.
            if (name.find("-page-") != std::string::npos) {
                EXPECT_EQ(picture.pixelColor(picture.width() - 1, 0), QColor(Qt::white)) << name;
            }
        }
        EXPECT_TRUE(page->control(CTolvenPDFSaveFileDlg::kSaveButton)->isVisible());
        EXPECT_FALSE(page->control(CTolvenPDFSaveFileDlg::kStopButton)->isVisible());
        EXPECT_EQ(host.runState().runningFlag.load(), 0);
        // The bar counts files, not pictures: the four pictures came from one file, so it ends at
        // 1.
        EXPECT_EQ(page->control<QProgressBar>(CTolvenPDFSaveFileDlg::kFirstProgressBar)->value(),
                  1);
    }
}

TEST_F(SavePageTest, PicturesChoiceAndTransparencyGoToTheRun) {
    // A soft-masked image: with "Keep transparency" its mask is its alpha, not a file.
    PdfBuilder pdf;
    // Two pixels of three bytes each, with one mask byte per pixel: 0x80 and 0xFF, the alpha
    // values 128 and 255 checked at the end. The expected names show that the mask is object 3 and
    // the image object 4.
    const int image = pdf.addRgbImageWithSoftMask(2, 1, "\x10\x20\x30\x40\x50\x60", "\x80\xFF");
    pdf.addPage(PdfBuilder::drawImage("I", 0, 0, 20, 10), {.xobjects = {{"I", image}}});
    pdf.write(dir / "in/masked.pdf");
    // Replaces the file chosen in SetUp(), and has to come before open(), which makes the page
    // from this state.
    host.runState().selectedPdfPath = dir / "in/masked.pdf";
    open();
    EXPECT_TRUE(checked(CTolvenPDFSaveFileDlg::kBothRadio));
    EXPECT_FALSE(page->control<QCheckBox>(CTolvenPDFSaveFileDlg::kAlphaCheck)->isChecked());

    struct Case {
        int radio;
        bool alpha;
        std::set<std::string> files;
    } cases[] = {
        {CTolvenPDFSaveFileDlg::kPagesRadio, false, {"masked-page-001.png"}},
        {CTolvenPDFSaveFileDlg::kImagesRadio,
         false,
         {"masked-image-0003.png", "masked-image-0004.png"}},
        {CTolvenPDFSaveFileDlg::kImagesRadio, true, {"masked-image-0004.png"}},
        {CTolvenPDFSaveFileDlg::kBothRadio,
         false,
         {"masked-page-001.png", "masked-image-0003.png", "masked-image-0004.png"}},
    };
    int run = 0;
    for (const Case &c : cases) {
        // The trace shows the number before it is raised below, so it matches the folder: the
        // first case is 0 and writes to "choice0".
        SCOPED_TRACE(run);
        const fs::path out = dir / ("choice" + std::to_string(run++));
        fs::create_directories(out);
        setDestination(out);
        click(c.radio);
        // The other two buttons must go off as the chosen one goes on, so all three are checked.
        for (int radio : {CTolvenPDFSaveFileDlg::kBothRadio, CTolvenPDFSaveFileDlg::kPagesRadio,
                          CTolvenPDFSaveFileDlg::kImagesRadio})
            EXPECT_EQ(checked(radio), radio == c.radio);
        // A click toggles the box, and the page stays open from case to case, so it is clicked
        // only when its state differs. With the cases off, off, on, off it is clicked in the third
        // and again in the fourth.
        if (page->control<QCheckBox>(CTolvenPDFSaveFileDlg::kAlphaCheck)->isChecked() != c.alpha)
            click(CTolvenPDFSaveFileDlg::kAlphaCheck);
        host.boxes.clear();
        click(CTolvenPDFSaveFileDlg::kSaveButton);
        ASSERT_TRUE(waitForEnd());
        // The whole set is compared, so a picture of the kind that was not asked for fails the
        // case just as a missing one does. In the third case the mask's own file, 0003, must be
        // absent.
        EXPECT_EQ(filesIn(out), c.files);
        if (c.alpha) {
            const QImage picture(QString::fromStdString((out / "masked-image-0004.png").string()));
            EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 128);
            EXPECT_EQ(qAlpha(picture.pixel(1, 0)), 255);
        }
    }
}

// Each choice keeps exactly one button selected however the user chooses: the mouse, the
// arrow keys, the space bar, or a screen reader's action, which toggles without a click. The
// other choice's buttons are left as they were.
TEST_F(SavePageTest, EachChoiceKeepsOneButtonSelectedHoweverItIsChosen) {
    using Dlg = CTolvenPDFSaveFileDlg;
    // An ASSERT in a lambda leaves only the lambda, so after a failure here the test goes on and
    // its selection checks are likely to fail as well. The action's name is looked up first, so
    // that a button without it is reported and not passed over.
    const auto accessibleAction = [this](int radio, const QString &action) {
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(page->control(radio));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->actionInterface(), nullptr);
        ASSERT_TRUE(button->actionInterface()->actionNames().contains(action));
        button->actionInterface()->doAction(action);
    };
    // Each way gets a control number and must end with that button selected. The checks below are
    // the same for them all, so a further way of choosing needs only an entry here.
    struct Way {
        const char *name;
        std::function<void(int radio)> choose;
    } ways[] = {
        {"mouse", [this](int radio) { click(radio); }},
        {"space",
         [this](int radio) {
             page->control(radio)->setFocus();
             QTest::keyClick(page->control(radio), Qt::Key_Space);
         }},
        {"arrow from the left neighbour",
         [this](int radio) {
             // The neighbour is taken to be the control numbered one lower, so this way suits only
             // a button that has another of its own row before it. The test chooses Images and
             // Jpeg, which both do. The click on the neighbour selects and focuses it, and the
             // Right key then moves the selection on.
             QWidget *left = page->control(radio - 1);
             QTest::mouseClick(left, Qt::LeftButton);
             QTest::keyClick(left, Qt::Key_Right);
         }},
        // A radio button's one action, which the accessibility bus offers as its press.
        {"toggle action",
         [&](int radio) { accessibleAction(radio, QAccessibleActionInterface::toggleAction()); }},
    };
    // The two rows are separate choices on the same page, and a choice in one must not switch off
    // the button of the other.
    const int pictures[] = {Dlg::kBothRadio, Dlg::kPagesRadio, Dlg::kImagesRadio};
    const int formats[] = {Dlg::kPngRadio, Dlg::kJpegRadio, Dlg::kBmpRadio, Dlg::kGifRadio};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        open();
        // The keys go to the focused button, and a window takes focus only while active.
        QWidget *window = page->control(Dlg::kBothRadio)->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The expectations below start from these two defaults; a page that opened otherwise would
        // make them say nothing.
        ASSERT_TRUE(checked(Dlg::kBothRadio));
        ASSERT_TRUE(checked(Dlg::kPngRadio));
        // Images is chosen first, then Jpeg, on the same page. After the first, the formats must
        // still stand at Png; after the second, the pictures must still stand at Images while the
        // format has moved to Jpeg.
        for (const int chosen : {Dlg::kImagesRadio, Dlg::kJpegRadio}) {
            way.choose(chosen);
            for (int radio : pictures)
                EXPECT_EQ(checked(radio), radio == Dlg::kImagesRadio) << radio;
            for (int radio : formats)
                EXPECT_EQ(checked(radio),
                          radio == (chosen == Dlg::kJpegRadio ? Dlg::kJpegRadio : Dlg::kPngRadio))
                    << radio;
        }
        // Choosing the selected button again keeps it selected.
        way.choose(Dlg::kImagesRadio);
        EXPECT_TRUE(checked(Dlg::kImagesRadio));
        EXPECT_FALSE(checked(Dlg::kBothRadio));
    }
}

// "Turn pictures upright" saves an image drawn a quarter turn as the page shows it; unticked,
// as stored.
TEST_F(SavePageTest, TurnPicturesUprightGoesToTheRun) {
    PdfBuilder pdf;
    // Three pixels of three bytes each, in one row. The first and the last have different colours,
    // so a turn the wrong way round shows in the checks below.
    const int image = pdf.addRgbImage(3, 1, "\x10\x20\x30\x40\x50\x60\x70\x80\x90");
    // The matrix sends the image's width along (0, -30) and its height along (10, 0), from the
    // point (20, 60). The row of pixels therefore runs down the page, from y = 60 to y = 30, with
    // the first pixel at the top: 3 by 1 as stored becomes 1 by 3 as shown.
    pdf.addPage("q 0 -30 10 0 20 60 cm /I Do Q", {.xobjects = {{"I", image}}});
    pdf.write(dir / "in/turned.pdf");
    host.runState().selectedPdfPath = dir / "in/turned.pdf";
    open();
    EXPECT_FALSE(page->control<QCheckBox>(CTolvenPDFSaveFileDlg::kUprightCheck)->isChecked());
    click(CTolvenPDFSaveFileDlg::kImagesRadio);
    // The stored form comes first, because the box is unticked on opening and one click is then
    // enough for the second round. Each round has its own folder, so the second cannot read the
    // picture of the first.
    for (const bool upright : {false, true}) {
        SCOPED_TRACE(upright);
        const fs::path out = dir / (upright ? "upright" : "stored");
        fs::create_directories(out);
        setDestination(out);
        if (upright)
            click(CTolvenPDFSaveFileDlg::kUprightCheck);
        host.boxes.clear();
        click(CTolvenPDFSaveFileDlg::kSaveButton);
        ASSERT_TRUE(waitForEnd());
        const QImage picture(QString::fromStdString((out / "turned-image-0003.png").string()));
        // Drawn a quarter turn clockwise: the first pixel at the top.
        EXPECT_EQ(picture.size(), upright ? QSize(1, 3) : QSize(3, 1));
        EXPECT_EQ(picture.pixel(0, 0), qRgb(0x10, 0x20, 0x30));
        // The last pixel lies at (2, 0) in the stored row and at (0, 2) in the upright column.
        EXPECT_EQ(picture.pixel(upright ? 0 : 2, upright ? 2 : 0), qRgb(0x70, 0x80, 0x90));
    }
}

// The list road: the owning page's files, each beside its source; the files that gave nothing
// or failed are counted in the message and named in its details.
TEST_F(SavePageTest, ListModeNamesTheFilesThatFailedInTheDetails) {
    host.runState().selectionMode = tt::platform::SelectionFileList;
    host.runState().selectedPdfPath.clear();
    // Two files of the same name in different folders: saved beside their sources, their pictures
    // have the same names and still do not meet.
    const fs::path a = makePdf(dir / "a/one.pdf");
    const fs::path b = makePdf(dir / "b/one.pdf");
    tt::test::writeFile(dir / "b/notes.pdf", "no PDF here");
    open();
    page->setListedFiles([&] {
        // The last path was never created and the second is plain text, so the list has one file
        // that cannot be opened and one that is no PDF, and a good file stands between them to
        // show that a failure does not end the run.
        return std::vector<fs::path>{a, dir / "b/notes.pdf", b, dir / "gone.pdf"};
    });
    click(CTolvenPDFSaveFileDlg::kSourceFolderCheck);
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(host.boxes.count(), 1);
    EXPECT_EQ(host.boxes.lastText(), "8 pictures were saved.\n2 files failed.");
    const QString details = host.boxes.shown().back().detailsText;
    EXPECT_TRUE(details.contains("notes.pdf - Not a PDF file: it has no \"%PDF-\" header."))
        << details.toStdString();
    EXPECT_TRUE(details.contains("gone.pdf - Cannot open")) << details.toStdString();
    // Folder "a" holds its PDF and four pictures, which makes 5; folder "b" also holds notes.pdf,
    // which makes 6. A failed file thus adds nothing.
    EXPECT_EQ(filesIn(dir / "a").size(), 5u);
    EXPECT_EQ(filesIn(dir / "b").size(), 6u);
    // Failed files have their outcome in the result too, one for each path in the list.
    EXPECT_EQ(page->lastResult().files.size(), 4u);
}

// Pages whose content could not be read in full are saved as far as they were read, and the
// closing message counts their files, each named in the details with its number of such pages;
// an intact file is not named.
TEST_F(SavePageTest, PagesReadInPartAreToldPerFile) {
    using tt::test::DamagedPages;
    host.runState().selectionMode = tt::platform::SelectionFileList;
    host.runState().selectedPdfPath.clear();
    // The cut file has one damaged and one intact page, the missing one two pages without content,
    // the intact one a single good page. Each page is saved, damaged or not: 2 + 2 + 1 gives the 5
    // pictures below, while only two files are counted as not read in full.
    PdfBuilder cut, missing, intact;
    DamagedPages::addCutPage(cut);
    DamagedPages::addIntactPage(cut);
    DamagedPages::addPageWithoutContent(missing);
    DamagedPages::addPageWithoutContent(missing);
    DamagedPages::addIntactPage(intact);
    cut.write(dir / "cut.pdf");
    missing.write(dir / "missing.pdf");
    intact.write(dir / "intact.pdf");
    open();
    page->setListedFiles([&] {
        return std::vector<fs::path>{dir / "cut.pdf", dir / "intact.pdf", dir / "missing.pdf"};
    });
    setDestination(dir / "out");
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(host.boxes.count(), 1);
    EXPECT_EQ(host.boxes.lastText(),
              "5 pictures were saved.\n2 files have pages that could not be read in full.");
    const QString details = host.boxes.shown().back().detailsText;
    // Compared as a whole, which proves that intact.pdf is not named, that the files come in the
    // order of the list, and that one page and two pages are worded differently.
    EXPECT_EQ(details.toStdString(), "Pages not read in full:\n" + (dir / "cut.pdf").string() +
                                         " - 1 page could not be read in full\n" +
                                         (dir / "missing.pdf").string() +
                                         " - 2 pages could not be read in full");
    EXPECT_EQ(filesIn(dir / "out").size(), 5u);
}

// The list road asks for each locked file's password with the same prompt; a wrong one is
// asked again, Cancel skips the file, and the closing message names it as skipped.
TEST_F(SavePageTest, ListModeAsksForEachLockedFileAndNamesTheSkippedOnes) {
    host.runState().selectionMode = tt::platform::SelectionFileList;
    host.runState().selectedPdfPath.clear();
    // Writes a one-page PDF locked with the given password and hands its path back, so that the
    // file can be made and named in one line.
    const auto lockedPdf = [&](const fs::path &file, const std::string &password) {
        tt::test::PdfBuilder pdf;
        pdf.addPage(tt::test::PdfBuilder::fillRect(0, 0, 1, 10, 10, 50, 50));
        pdf.encrypt(password);
        fs::create_directories(file.parent_path());
        pdf.write(file);
        return file;
    };
    const fs::path first = lockedPdf(dir / "in/first.pdf", "one");
    const fs::path second = lockedPdf(dir / "in/second.pdf", "two");
    const fs::path plain = makePdf(dir / "in/plain.pdf");
    open();
    // With one worker the files are taken one after another, so the questions come in the order of
    // the list and the answers below reach the file they are meant for.
    page->setWorkers(1);
    page->setListedFiles([&] { return std::vector<fs::path>{first, second, plain}; });
    // Used up in order: "wrong" and "one" go to first.pdf, which opens at the second try, and the
    // empty answer is Cancel for second.pdf. The third file is not locked and asks nothing, which
    // makes three questions in all.
    host.passwords.answers = {"wrong", "one", std::nullopt};
    fs::create_directories(dir / "out");
    setDestination(dir / "out");
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_TRUE(waitForEnd());

    ASSERT_EQ(host.passwords.asked.size(), 3u);
    EXPECT_EQ(host.passwords.asked[0].fileName, "first.pdf");
    EXPECT_FALSE(host.passwords.asked[0].wrongBefore);
    EXPECT_TRUE(host.passwords.asked[1].wrongBefore);
    EXPECT_EQ(host.passwords.asked[2].fileName, "second.pdf");
    EXPECT_EQ(host.passwords.asked[2].owner, page.get());
    // One page from the first file and four pictures from the plain one make the 5 of the message;
    // the skipped file leaves nothing, and the file after it is still saved.
    EXPECT_EQ(
        filesIn(dir / "out"),
        (std::set<std::string>{"first-page-001.png", "plain-page-001.png", "plain-page-002.png",
                               "plain-image-0003.png", "plain-image-0004.png"}));
    ASSERT_EQ(host.boxes.count(), 1);
    EXPECT_EQ(host.boxes.lastText(),
              "5 pictures were saved.\n1 file was skipped for its password.");
    EXPECT_TRUE(host.boxes.shown().back().detailsText.contains("second.pdf"));
    // Entry 1 is the skipped file. Going without its password is not damage, so no recovery may
    // have been tried on it.
    EXPECT_FALSE(page->lastResult().files[1].recoveryRan);
}

// On the single road the password that opened the file on the extraction page is used again:
// no second question.
TEST_F(SavePageTest, SingleModeUsesThePasswordGivenBefore) {
    tt::test::PdfBuilder pdf;
    pdf.addPage(tt::test::PdfBuilder::fillRect(0, 0, 1, 10, 10, 50, 50));
    pdf.encrypt("secret");
    pdf.write(dir / "locked.pdf");
    host.runState().selectionMode = tt::platform::SelectionSingleFile;
    host.runState().selectedPdfPath = dir / "locked.pdf";
    open();
    // The password is handed over together with the path it belongs to, and before Save, since the
    // run needs it when it opens the file.
    page->setKnownPassword(dir / "locked.pdf", tt::platform::Password(std::string("secret")));
    fs::create_directories(dir / "out");
    setDestination(dir / "out");
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(host.passwords.asked.empty());
    EXPECT_EQ(filesIn(dir / "out"), (std::set<std::string>{"locked-page-001.png"}));
}

// While the run goes on, every command but Stop answers with its message; Stop asks, and Yes
// ends the run at its next step with what was written kept.
TEST_F(SavePageTest, GuardsWhileRunningAndStop) {
    const std::vector<fs::path> pdfs = manyPdfs();
    host.runState().selectionMode = tt::platform::SelectionFileList;
    open();
    // One worker for 40 files keeps the run going long enough for all the clicks below.
    page->setWorkers(1);
    page->setListedFiles([&] { return pdfs; });
    setDestination(dir / "out");
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    // Waits until the run has shown its first progress, so that the guards are tried on a run at
    // work and not on one that has just been started.
    ASSERT_TRUE(tt::test::waitUntil([&] {
        return !page->control<QLabel>(CTolvenPDFSaveFileDlg::kFirstStatusLine)->text().isEmpty();
    }));
    EXPECT_TRUE(
        page->control<QLabel>(CTolvenPDFSaveFileDlg::kFirstStatusLine)->text().startsWith("File "));

    // The texts differ in their ending, one full stop for Home and Browse and four for Back and
    // Close, and are compared in full.
    struct Guard {
        int button;
        const char *message;
    } guards[] = {{CTolvenPDFSaveFileDlg::kHomeButton, "Please wait while process is running."},
                  {CTolvenPDFSaveFileDlg::kBrowseButton, "Please wait while process is running."},
                  {CTolvenPDFSaveFileDlg::kBackButton, "Please wait while process is running...."},
                  {Page::kCloseButton, "Please wait while process is running...."}};
    for (const Guard &g : guards) {
        host.boxes.clear();
        click(g.button);
        ASSERT_GE(host.boxes.count(), 1) << g.button;
        EXPECT_EQ(host.boxes.texts().first(), g.message) << g.button;
    }
    // The guards must hold in deed and not only in words: no folder was asked for, the page is
    // still shown, and the application was not closed.
    EXPECT_TRUE(browser->titles.isEmpty());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(host.applicationClosed, 0);

    host.boxes.clear();
    // No comes first: the question alone must not stop anything, and the run has to be still going
    // for the second try with Yes.
    host.boxes.queueNo();
    click(CTolvenPDFSaveFileDlg::kStopButton);
    EXPECT_EQ(host.boxes.texts().first(), "Are you sure to stop the running process?");
    EXPECT_TRUE(page->isSaving());
    host.boxes.clear();
    host.boxes.queueYes();
    click(CTolvenPDFSaveFileDlg::kStopButton);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(host.boxes.lastText().startsWith("The process was stopped.\n"))
        << host.boxes.lastText().toStdString();
    // The number in the result must match the files on disk: a picture that was counted but not
    // kept, or a leftover partial file, would upset it.
    EXPECT_EQ(static_cast<std::size_t>(page->lastResult().picturesWritten),
              filesIn(dir / "out").size());
    // 40 files with 4 pictures each would give 160, so fewer means that the Stop took effect
    // before the end.
    EXPECT_LT(filesIn(dir / "out").size(), 160u);
}

// Right after a confirmed Stop the run is still finishing: Home, Back and Close wait for its
// end, which the page then shows where it stopped, while it is still the page shown.
TEST_F(SavePageTest, GuardsHoldAfterAStopUntilTheRunHasEnded) {
    // A page that draws for a very long time keeps the run from ending by itself before the Stop.
    tt::test::SlowPages::write(tt::test::SlowPages::Family::NestedForms, dir / "slow.pdf");
    host.runState().selectionMode = tt::platform::SelectionFileList;
    open();
    page->setWorkers(1);
    page->setListedFiles([&] { return std::vector<fs::path>{dir / "slow.pdf"}; });
    setDestination(dir / "out");
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_TRUE(page->isSaving());
    host.boxes.queueYes();
    click(CTolvenPDFSaveFileDlg::kStopButton);
    // The flag is already 0 while isSaving() is still true, as checked below. The guards must
    // therefore hold for the whole of this gap, and the flag alone cannot tell them that the run
    // is over.
    EXPECT_EQ(host.runState().runningFlag.load(), 0);
    // The run's end reaches the page through its event loop, which has not run since.
    struct Guard {
        int button;
        const char *message;
    } guards[] = {{CTolvenPDFSaveFileDlg::kHomeButton, "Please wait while process is running."},
                  {CTolvenPDFSaveFileDlg::kBackButton, "Please wait while process is running...."},
                  {Page::kCloseButton, "Please wait while process is running...."}};
    for (const Guard &g : guards) {
        host.boxes.clear();
        click(g.button);
        ASSERT_EQ(host.boxes.count(), 1) << g.button;
        EXPECT_EQ(host.boxes.texts().first(), g.message) << g.button;
    }
    EXPECT_TRUE(page->isSaving());
    EXPECT_EQ(host.applicationClosed, 0);

    ASSERT_TRUE(waitForEnd()) << "the page ran on";
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(host.boxes.lastText().toStdString(),
              "The process was stopped.\n0 pictures were saved before the Stop.");
    EXPECT_EQ(page->control<QLabel>(CTolvenPDFSaveFileDlg::kFirstStatusLine)->text().toStdString(),
              "Stopped: 0 of 1 files done; 0 pictures were saved before the Stop.");
    // The bar stays at 0 of 1, since a file cut short does not count as done; this agrees with "0
    // of 1 files" in the status line.
    const auto *bar = page->control<QProgressBar>(CTolvenPDFSaveFileDlg::kFirstProgressBar);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 1);

    // Idle again: Home goes.
    host.boxes.clear();
    click(CTolvenPDFSaveFileDlg::kHomeButton);
    EXPECT_EQ(host.boxes.count(), 0);
    EXPECT_FALSE(page->isVisible());
}

// Stop ends a page that would draw for hours in the middle: the run ends at once and the cut
// page is not written.
TEST_F(SavePageTest, StopEndsAPageInTheMiddle) {
    tt::test::SlowPages::write(tt::test::SlowPages::Family::NestedForms, dir / "slow.pdf");
    host.runState().selectionMode = tt::platform::SelectionFileList;
    open();
    page->setWorkers(1);
    page->setListedFiles([&] { return std::vector<fs::path>{dir / "slow.pdf"}; });
    setDestination(dir / "out");
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_TRUE(page->isSaving());
    // Inside the page's drawing by now.
    QTest::qWait(300);
    host.boxes.queueYes();
    click(CTolvenPDFSaveFileDlg::kStopButton);
    // The page would draw far longer than this wait allows, so reaching the end in time shows that
    // the Stop got into the drawing and did not wait for it.
    ASSERT_TRUE(waitForEnd()) << "the page ran on";
    EXPECT_TRUE(host.boxes.lastText().startsWith("The process was stopped.\n"))
        << host.boxes.lastText().toStdString();
    // filesIn() lists hidden names as well, so an unfinished temporary file left behind would fail
    // this too.
    EXPECT_TRUE(filesIn(dir / "out").empty());
}

// The run took its destination and format when it started: while it goes, none of them can
// be changed on the page, and at its end they are free again as they were.
TEST_F(SavePageTest, DestinationAndFormatAreLockedWhileARunGoes) {
    const std::vector<fs::path> pdfs = manyPdfs();
    host.runState().selectionMode = tt::platform::SelectionFileList;
    // Two rounds, because the source-folder option greys the destination field and the Browse
    // button by itself: the lock of the run has to work together with it and must not undo it when
    // the run ends.
    for (bool besideSource : {false, true}) {
        SCOPED_TRACE(besideSource ? "beside the source" : "destination folder");
        open();
        page->setWorkers(1);
        page->setListedFiles([&] { return pdfs; });
        setDestination(dir / "out");
        if (besideSource)
            click(CTolvenPDFSaveFileDlg::kSourceFolderCheck);
        click(CTolvenPDFSaveFileDlg::kSaveButton);
        ASSERT_TRUE(page->isSaving());
        const int choices[] = {
            CTolvenPDFSaveFileDlg::kPngRadio,          CTolvenPDFSaveFileDlg::kJpegRadio,
            CTolvenPDFSaveFileDlg::kBmpRadio,          CTolvenPDFSaveFileDlg::kGifRadio,
            CTolvenPDFSaveFileDlg::kSourceFolderCheck, CTolvenPDFSaveFileDlg::kDestinationEdit,
            CTolvenPDFSaveFileDlg::kBrowseButton,      CTolvenPDFSaveFileDlg::kBothRadio,
            CTolvenPDFSaveFileDlg::kPagesRadio,        CTolvenPDFSaveFileDlg::kImagesRadio,
            CTolvenPDFSaveFileDlg::kAlphaCheck,        CTolvenPDFSaveFileDlg::kUprightCheck};
        // All but "....", which answers with its message while the run goes, unless the
        // source-folder option greys it.
        for (int number : choices)
            EXPECT_EQ(page->control(number)->isEnabled(),
                      number == CTolvenPDFSaveFileDlg::kBrowseButton && !besideSource)
                << number;
        // A click on a locked format changes nothing.
        click(CTolvenPDFSaveFileDlg::kJpegRadio);
        EXPECT_EQ(page->outputFormat(), tt::imaging::OutputFormat::Png);

        host.boxes.queueYes();
        click(CTolvenPDFSaveFileDlg::kStopButton);
        ASSERT_TRUE(waitForEnd());
        // In the first round all are free again; in the second the field and Browse stay grey,
        // because the option is still ticked.
        for (int number : choices) {
            const bool greyedByOption =
                besideSource && (number == CTolvenPDFSaveFileDlg::kDestinationEdit ||
                                 number == CTolvenPDFSaveFileDlg::kBrowseButton);
            EXPECT_EQ(page->control(number)->isEnabled(), !greyedByOption) << number;
        }
        // The next round needs a new page: its click on the source-folder option is meant to tick
        // it, which would go wrong on a page where it is ticked already.
        page.reset();
        host.boxes.clear();
    }
}

// A destination that does not exist is offered to be created: No starts nothing, Yes creates
// it and saves there.
TEST_F(SavePageTest, AMissingDestinationIsCreatedOnYes) {
    open();
    // Two levels are missing, so Yes has to create the parent folder as well.
    const fs::path missing = dir / "new" / "pictures";
    setDestination(missing);
    host.boxes.queueNo();
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_EQ(host.boxes.count(), 1);
    EXPECT_EQ(host.boxes.lastText(),
              QString("The folder \"%1\" does not exist. Do you want to create it?")
                  .arg(QString::fromStdString(missing.string())));
    EXPECT_EQ(host.boxes.shown().back().buttons, MessageBoxes::Buttons::YesNo);
    EXPECT_FALSE(page->isSaving());
    // The upper of the two levels is checked, so No may not leave even a half-made path behind.
    EXPECT_FALSE(fs::exists(dir / "new"));

    host.boxes.clear();
    host.boxes.queueYes();
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(host.boxes.texts().last(), "4 pictures were saved.");
    EXPECT_EQ(filesIn(missing).size(), 4u);

    // A folder that cannot be made is reported, and nothing starts.
    tt::test::writeFile(dir / "blocker", "a file");
    // "blocker" is a file, so no folder can be made below it, whatever rights the test runs with.
    setDestination(dir / "blocker" / "sub");
    host.boxes.clear();
    host.boxes.queueYes();
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    // First the question, answered with Yes, then the report that it failed.
    ASSERT_EQ(host.boxes.count(), 2);
    EXPECT_TRUE(host.boxes.lastText().contains("could not be created"))
        << host.boxes.lastText().toStdString();
    EXPECT_FALSE(page->isSaving());
}

// The closing message offers the pictures' folder when there is one folder with pictures in
// it; the button opens it through the desktop.
TEST_F(SavePageTest, TheClosingMessageOffersToOpenThePicturesFolder) {
    const fs::path a = makePdf(dir / "a/one.pdf");
    const fs::path b = makePdf(dir / "b/two.pdf");
    const fs::path none = dir / "a/notes.pdf";
    tt::test::writeFile(none, "no PDF here");
    // One row for each end of a run: where the pictures went, which button the user presses in the
    // closing message, and which folder, if there is one, the message must offer.
    struct Case {
        const char *name;
        std::vector<fs::path> pdfs;
        bool besideSource;
        MessageBoxes::Answer answer;
        fs::path offered; // empty: no button
        // True unless a row says otherwise, so the rows that do not deal with a failing file
        // manager can leave it out.
        bool fileManagerStarts = true;
    };
    // The rows share one destination folder. By the "nothing saved" row it already holds pictures
    // from the first two, and still no button may be offered: what counts is what this run has
    // saved, not what lies in the folder.
    const Case cases[] = {
        {"destination, opened", {a, b}, false, MessageBoxes::Answer::Extra, dir / "out"},
        {"destination, OK", {a}, false, MessageBoxes::Answer::Ok, dir / "out"},
        {"one source folder", {a}, true, MessageBoxes::Answer::Extra, dir / "a"},
        {"two source folders", {a, b}, true, MessageBoxes::Answer::Extra, {}},
        {"nothing saved", {none}, false, MessageBoxes::Answer::Extra, {}},
        {"no file manager", {a}, false, MessageBoxes::Answer::Extra, dir / "out", false},
    };
    host.runState().selectionMode = tt::platform::SelectionFileList;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        page->setListedFiles([&] { return c.pdfs; });
        setDestination(dir / "out");
        if (c.besideSource)
            click(CTolvenPDFSaveFileDlg::kSourceFolderCheck);
        host.boxes.clear();
        host.foldersOpened.clear();
        host.folderOpens = c.fileManagerStarts;
        host.boxes.queue(c.answer);
        click(CTolvenPDFSaveFileDlg::kSaveButton);
        ASSERT_TRUE(waitForEnd());
        // The second box is the notice that no file manager could be started; the closing message
        // is the first box in either case.
        ASSERT_EQ(host.boxes.count(), c.fileManagerStarts ? 1 : 2);
        const auto box = host.boxes.shown().front();
        EXPECT_EQ(box.extraButtonText, c.offered.empty() ? QString() : QString("Open folder"));
        EXPECT_EQ(box.buttons, MessageBoxes::Buttons::Ok);
        // Two rows answer with the extra button although none is offered; even then nothing may be
        // opened. In the last row the folder is still expected in the list, which holds the
        // request whether or not it succeeds.
        const bool opened = !c.offered.empty() && c.answer == MessageBoxes::Answer::Extra;
        EXPECT_EQ(host.foldersOpened,
                  opened ? std::vector<fs::path>{c.offered} : std::vector<fs::path>{});
        if (!c.fileManagerStarts) {
            // Said like the page's other notices, naming the folder.
            const auto told = host.boxes.shown().back();
            EXPECT_EQ(told.text, "No file manager could be started to open the folder \"" +
                                     QString::fromStdString(c.offered.string()) + "\".");
            EXPECT_EQ(told.owner, page.get());
            EXPECT_EQ(told.icon, MessageBoxes::Icon::Information);
        }
        page.reset();
    }
}

// A page deleted in the middle of a run takes its run with it, without waiting for the end.
TEST_F(SavePageTest, DeletingThePageStopsItsRun) {
    const std::vector<fs::path> pdfs = manyPdfs();
    host.runState().selectionMode = tt::platform::SelectionFileList;
    open();
    page->setWorkers(2);
    page->setListedFiles([&] { return pdfs; });
    setDestination(dir / "out");
    click(CTolvenPDFSaveFileDlg::kSaveButton);
    // Deleting the page makes sense as a test only once the workers are writing, so this waits for
    // the first entry in the folder, whichever it is.
    ASSERT_TRUE(tt::test::waitUntil([&] { return !filesIn(dir / "out").empty(); }));
    // The destructor has to stop the run by itself here: no Stop was clicked, and no event loop
    // runs between this line and the checks below.
    page.reset();
    EXPECT_EQ(host.runState().runningFlag.load(), 0);
    // Fewer than the 160 pictures of a full run, so the page did not sit through the rest of the
    // list.
    EXPECT_LT(filesIn(dir / "out").size(), 160u);
    // A picture still being written has a name that begins with a dot, so one such name means that
    // a worker was cut off without clearing up after itself.
    for (const std::string &name : filesIn(dir / "out"))
        EXPECT_NE(name[0], '.') << "a partial file was left: " << name;
}

} // namespace
