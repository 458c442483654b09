/*
 * Walks the wizard by mouse click and checks which page is on screen, the state each page opens in
 * and the messages it shows. The start page leads to an extraction page or a file list page, and
 * both of those lead on to a save page. The tests and the pages share one host: its run state
 * holds the running flag and the chosen path, and its message boxes record what was shown and hand
 * back queued answers. The extraction page starts work as it opens, so a test waits until no
 * worker is active before it looks at the result.
 */
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "extraction/WorkerSequence.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/PathText.h"
#include "platform/ui/RunState.h"
#include "platform/ui/SentMessageChannel.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/SavePageOf.h"
#include "support/ui/TestPageHost.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using tt::app::CTolvenPDFRecDlgProjDlg;
using tt::extraction::CTolvenPDFFilePreviewDlg;
using tt::filelist::CTolvenMultiplePDFFilesDlg;
using tt::platform::MessageBoxes;
using tt::platform::Page;
using tt::save::CTolvenPDFSaveFileDlg;

using tt::test::savePageOf;

namespace {

// A failed ASSERT returns from this helper only: the click is skipped and the failure recorded,
// but the calling test runs on. The control must be visible, so a click also proves that its page
// is on screen.
void click(Page *page, int number) {
    ASSERT_NE(page->control(number), nullptr) << number;
    ASSERT_TRUE(page->control(number)->isVisible()) << number;
    QTest::mouseClick(page->control(number), Qt::LeftButton);
}

// Only the named page of the wizard is on screen.
void expectOnlyVisible(Page *shown, std::initializer_list<Page *> pages) {
    // Null entries are passed over. The shown page is itself checked only if it is in the list
    // too, so callers name it twice.
    for (Page *page : pages) {
        if (page) {
            EXPECT_EQ(page->isVisible(), page == shown) << page->templateNumber();
        }
    }
}

// Each test starts with a fresh start page on screen and leaves no worker behind.
class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A bare header line is enough for the start page to accept the file, while the extraction
        // run over it ends quickly with a message and no images.
        tt::test::writeFile(files / "sample.pdf", "%PDF-1.4\n");
        start = std::make_unique<CTolvenPDFRecDlgProjDlg>(host);
        start->create();
        start->showPage();
    }
    // Runs before the members are destroyed, so the temporary folders are still there while the
    // last workers finish. The pages go first, and a worker that needs more than 20 seconds fails
    // the test.
    void TearDown() override {
        start.reset();
        EXPECT_TRUE(tt::extraction::WorkerSequence::wait_for_all(std::chrono::seconds(20)));
    }

    // Needs the start page on screen in single-file mode, which is how it opens. A test that chose
    // the list before must click the single-file radio first.
    CTolvenPDFFilePreviewDlg *openExtractionPage() {
        start->control<QLineEdit>(CTolvenPDFRecDlgProjDlg::kPathEdit)
            ->setText(tt::platform::textFromPath(files / "sample.pdf"));
        click(start.get(), CTolvenPDFRecDlgProjDlg::kNextButton);
        // The page's run over the fixture finds nothing and says so; the cases here start
        // from the finished page.
        EXPECT_TRUE(
            tt::test::waitUntil([] { return tt::extraction::WorkerSequence::active() == 0; }));
        EXPECT_EQ(host.boxes.lastText(),
                  "\"sample.pdf\" cannot be read as a PDF: it is damaged beyond recovery.");
        // The fixture's own message is dropped here, so a test that counts boxes afterwards counts
        // only what its own steps caused.
        host.boxes.clear();
        return start->extractionPage();
    }
    // Picks the list road by its radio before Next. The choice stays on the start page afterwards,
    // so a later Next alone opens a list page again.
    CTolvenMultiplePDFFilesDlg *openFileListPage() {
        click(start.get(), CTolvenPDFRecDlgProjDlg::kListRadio);
        click(start.get(), CTolvenPDFRecDlgProjDlg::kNextButton);
        return start->fileListPage();
    }
    // Puts a row straight into the tree, with the path in its first column, and so goes past the
    // page's own way of adding files. The tree owns the new item, so nothing has to delete it.
    static void addFile(CTolvenMultiplePDFFilesDlg *page, const QString &path) {
        new QTreeWidgetItem(page->control<QTreeWidget>(CTolvenMultiplePDFFilesDlg::kFileList),
                            {path});
    }

    tt::test::PrivateTempFolder temp;
    tt::test::TempDir files{"tt-nav"};
    tt::test::TestPageHost host;
    // Declared last and built on the host, so it would be destroyed before the host and the
    // folders even without the reset in TearDown.
    std::unique_ptr<CTolvenPDFRecDlgProjDlg> start;
};

TEST_F(NavigationTest, SingleFileRoadThereAndBackAgain) {
    CTolvenPDFFilePreviewDlg *extraction = openExtractionPage();
    ASSERT_NE(extraction, nullptr);
    expectOnlyVisible(extraction, {start.get(), extraction});
    EXPECT_EQ(extraction->templateNumber(), 162);
    EXPECT_FALSE(extraction->control(CTolvenPDFFilePreviewDlg::kStopButton)->isVisible());
    EXPECT_TRUE(extraction->control(CTolvenPDFFilePreviewDlg::kNextButton)->isVisible());

    // What the page shows when the user leaves it is what Back brings back.
    auto *thumbnails = extraction->control<QListWidget>(CTolvenPDFFilePreviewDlg::kThumbnailList);
    // The fixture has no images, so a row is added and selected by hand to give the page something
    // it could lose.
    thumbnails->addItem("Image0");
    thumbnails->setCurrentRow(0);

    click(extraction, CTolvenPDFFilePreviewDlg::kNextButton);
    CTolvenPDFSaveFileDlg *save = savePageOf(extraction);
    ASSERT_NE(save, nullptr);
    expectOnlyVisible(save, {start.get(), extraction, save});
    // The save page remembers which page opened it, and the Back click below must lead to that
    // page.
    EXPECT_EQ(save->owningPage(), extraction);
    EXPECT_EQ(save->selectionMode(), tt::platform::SelectionSingleFile);
    EXPECT_EQ(save->selectedPdfPath(), files / "sample.pdf");

    click(save, CTolvenPDFSaveFileDlg::kBackButton);
    expectOnlyVisible(extraction, {start.get(), extraction, save});
    // Back destroys the window but keeps the page object, which is why the old pointer can still
    // be read here.
    EXPECT_TRUE(save->isWindowDestroyed());
    EXPECT_EQ(thumbnails->count(), 1);
    EXPECT_EQ(thumbnails->currentRow(), 0);

    // Next again makes a new save page.
    QPointer<Page> firstSave = save;
    click(extraction, CTolvenPDFFilePreviewDlg::kNextButton);
    // A QPointer turns null when its object is deleted, so this tells a replaced page from one
    // that was only hidden.
    EXPECT_TRUE(firstSave.isNull());
    ASSERT_NE(savePageOf(extraction), nullptr);
    click(savePageOf(extraction), CTolvenPDFSaveFileDlg::kBackButton);

    click(extraction, CTolvenPDFFilePreviewDlg::kBackButton);
    expectOnlyVisible(start.get(), {start.get(), extraction});
    // The helper cleared its own message, so zero means that no step of the walk put up a box.
    EXPECT_EQ(host.boxes.count(), 0);
}

TEST_F(NavigationTest, ListRoadThereBackAndHome) {
    CTolvenMultiplePDFFilesDlg *fileList = openFileListPage();
    ASSERT_NE(fileList, nullptr);
    expectOnlyVisible(fileList, {start.get(), fileList});
    EXPECT_EQ(fileList->templateNumber(), 130);
    // These controls belong to a running job, and the page has just opened without one.
    for (int hidden :
         {CTolvenMultiplePDFFilesDlg::kCountCaption, CTolvenMultiplePDFFilesDlg::kCountNumber,
          CTolvenMultiplePDFFilesDlg::kCurrentPathLine, CTolvenMultiplePDFFilesDlg::kWaitLine,
          CTolvenMultiplePDFFilesDlg::kProgressBar, CTolvenMultiplePDFFilesDlg::kStopButton})
        EXPECT_FALSE(fileList->control(hidden)->isVisible()) << hidden;

    // An empty list goes nowhere.
    click(fileList, CTolvenMultiplePDFFilesDlg::kNextButton);
    // The whole list of texts is compared, so a second box would fail the check as well as a wrong
    // text.
    EXPECT_EQ(host.boxes.texts(),
              QStringList{"Please add PDF file(s) to continue the recovery process."});
    EXPECT_EQ(savePageOf(fileList), nullptr);
    expectOnlyVisible(fileList, {start.get(), fileList});

    // The test makes no file at this path: one row in the list is enough for Next to go on.
    addFile(fileList, "/data/one.pdf");
    click(fileList, CTolvenMultiplePDFFilesDlg::kNextButton);
    CTolvenPDFSaveFileDlg *save = savePageOf(fileList);
    ASSERT_NE(save, nullptr);
    expectOnlyVisible(save, {start.get(), fileList, save});
    EXPECT_EQ(save->selectionMode(), tt::platform::SelectionFileList);
    // In list mode the files come from the list, so the single path must be empty and not left
    // over from the other road.
    EXPECT_TRUE(save->selectedPdfPath().empty());

    click(save, CTolvenPDFSaveFileDlg::kBackButton);
    expectOnlyVisible(fileList, {start.get(), fileList, save});
    EXPECT_EQ(fileList->fileCount(), 1);

    click(fileList, CTolvenMultiplePDFFilesDlg::kNextButton);
    // Next opens another save page, so the pointer is fetched again instead of using the one from
    // before Back.
    save = savePageOf(fileList);
    const fs::path folder = tt::platform::WorkingFolder::working_folder_path();
    // Written after the save page has opened, because opening a page clears the working folder.
    // What removes this file is therefore the Home click.
    tt::test::writeFile(folder / "tmp.png", "x");
    click(save, CTolvenPDFSaveFileDlg::kHomeButton);
    expectOnlyVisible(start.get(), {start.get(), fileList, save});
    EXPECT_FALSE(fs::exists(folder));

    // Next in list mode again: a new, empty list.
    QPointer<Page> oldList = fileList;
    // The list radio is still chosen from the first time, so Next alone takes the list road again.
    click(start.get(), CTolvenPDFRecDlgProjDlg::kNextButton);
    EXPECT_TRUE(oldList.isNull());
    ASSERT_NE(start->fileListPage(), nullptr);
    EXPECT_EQ(start->fileListPage()->fileCount(), 0);
    // The one box is the refusal of the empty list near the start; the boxes were not cleared
    // since, so every later step was silent.
    EXPECT_EQ(host.boxes.count(), 1);
}

TEST_F(NavigationTest, HomeFromTheSingleFileRoadLeavesTheExtractionPageHidden) {
    CTolvenPDFFilePreviewDlg *extraction = openExtractionPage();
    click(extraction, CTolvenPDFFilePreviewDlg::kNextButton);
    click(savePageOf(extraction), CTolvenPDFSaveFileDlg::kHomeButton);
    // Home skips the extraction page on the way back. That page stays hidden with its window
    // intact, while Back destroys the window of the page it leaves.
    expectOnlyVisible(start.get(), {start.get(), extraction, savePageOf(extraction)});
    EXPECT_FALSE(extraction->isWindowDestroyed());
}

// Every guarded action of every page, with its job running: refused with the page's message,
// and the page stays as it was.
TEST_F(NavigationTest, GuardsRefuseWhileAJobRuns) {
    // The three texts differ in wording and in the number of dots, and they are compared in full,
    // so a page that uses another page's text fails.
    const QString waitDots = "Please wait while process is running....";
    const QString waitRun = "Please wait for the running process.";
    const QString waitShort = "Please wait while process is running.";
    enum Where { Extraction, FileList, Save };
    struct Case {
        Where where;
        int control;
        QString message;
    };
    // The extraction page's Next is left out because it is not refused: another test here presses
    // it with the running flag up and gets a save page.
    const Case cases[] = {
        {Extraction, CTolvenPDFFilePreviewDlg::kBackButton, waitRun},
        {Extraction, Page::kCloseButton, waitRun},
        {Extraction, Page::kCaptionCloseButton, waitRun},
        {FileList, CTolvenMultiplePDFFilesDlg::kBackButton, waitDots},
        {FileList, CTolvenMultiplePDFFilesDlg::kNextButton, waitDots},
        {FileList, Page::kCloseButton, waitDots},
        {FileList, Page::kCaptionCloseButton, waitDots},
        {Save, CTolvenPDFSaveFileDlg::kBackButton, waitDots},
        {Save, Page::kCloseButton, waitDots},
        {Save, Page::kCaptionCloseButton, waitDots},
        {Save, CTolvenPDFSaveFileDlg::kHomeButton, waitShort},
    };
    for (const Case &c : cases) {
        // The page is printed as its enum value, so "page 1 control 2" is the Close button of the
        // file list page.
        SCOPED_TRACE(QString("page %1 control %2").arg(c.where).arg(c.control).toStdString());
        host.boxes.clear();
        Page *page = nullptr;
        if (c.where == FileList) {
            click(start.get(), CTolvenPDFRecDlgProjDlg::kListRadio);
            click(start.get(), CTolvenPDFRecDlgProjDlg::kNextButton);
            auto *fileList = start->fileListPage();
            addFile(fileList, "/data/one.pdf");
            // The file list page guards itself by its own flag, so the shared running flag stays
            // down for these cases.
            fileList->listJobFlag() = 1;
            page = fileList;
        } else {
            // The file list cases leave the list radio chosen, and the helper needs single-file
            // mode.
            click(start.get(), CTolvenPDFRecDlgProjDlg::kSingleFileRadio);
            page = openExtractionPage();
            if (c.where == Save) {
                click(page, CTolvenPDFFilePreviewDlg::kNextButton);
                page = savePageOf(start->extractionPage());
            }
            // Raised only after the page is reached, because the run of a newly opened extraction
            // page ends with the flag down and would undo it.
            host.runState().runningFlag = 1;
            page->jobStarted();
        }
        // A question would be answered Yes: only the refusal may show.
        host.boxes.queueYes();
        click(page, c.control);
        ASSERT_EQ(host.boxes.count(), 1);
        EXPECT_EQ(host.boxes.lastText(), c.message);
        // The box must belong to the page that refused, not to the start page hidden behind it.
        EXPECT_EQ(host.boxes.shown().front().owner, page);
        EXPECT_EQ(host.boxes.shown().front().buttons, MessageBoxes::Buttons::Ok);
        EXPECT_TRUE(page->isVisible());
        EXPECT_FALSE(page->isWindowDestroyed());
        // Half of the cases press a close button, and this count would show one that got through.
        EXPECT_EQ(host.applicationClosed, 0);
        EXPECT_FALSE(start->isVisible());

        // Put the wizard back on the start page for the next case.
        host.runState().runningFlag = 0;
        page->jobEnded();
        if (c.where == FileList)
            start->fileListPage()->listJobFlag() = 0;
        // Comes after both flags are lowered, since Home is itself refused while a job runs. The
        // page is then hidden and the start page shown, because the next case begins with clicks
        // there.
        page->goHome();
        page->hide();
        start->showPage();
    }
}

TEST_F(NavigationTest, StopAsksAndOnlyYesLowersTheFlag) {
    // The extraction and save pages work on the running flag, the file list page on its
    // own list job flag.
    CTolvenPDFFilePreviewDlg *extraction = openExtractionPage();
    // With the save page open the extraction page still exists, so one loop can try the stop of
    // both against the same flag.
    click(extraction, CTolvenPDFFilePreviewDlg::kNextButton);
    CTolvenPDFSaveFileDlg *save = savePageOf(extraction);
    const std::function<void()> stops[] = {[&] { extraction->stop(); }, [&] { save->stop(); }};
    for (const auto &stop : stops) {
        host.boxes.clear();
        // With no job running, stop must return without asking.
        host.runState().runningFlag = 0;
        stop();
        EXPECT_EQ(host.boxes.count(), 0);

        host.runState().runningFlag = 1;
        // No leaves the flag up, so the same job is still there to be stopped by the Yes that
        // follows.
        host.boxes.queueNo();
        stop();
        EXPECT_EQ(host.runState().runningFlag, 1);
        host.boxes.queueYes();
        stop();
        EXPECT_EQ(host.runState().runningFlag, 0);
        // One box for No and one for Yes; the call with the flag down added none.
        ASSERT_EQ(host.boxes.count(), 2);
        EXPECT_EQ(host.boxes.lastText(), "Are you sure to stop the running process?");
        EXPECT_EQ(host.boxes.shown().back().icon, MessageBoxes::Icon::Information);
        EXPECT_EQ(host.boxes.shown().back().buttons, MessageBoxes::Buttons::YesNo);
    }

    // Brings the start page back on screen, without which the helper's clicks would be rejected as
    // clicks on a hidden page.
    save->goHome();
    CTolvenMultiplePDFFilesDlg *fileList = openFileListPage();
    host.boxes.clear();
    // Raised after the page is open and the boxes are cleared, so the two questions counted below
    // come from this page's stop alone.
    fileList->listJobFlag() = 1;
    host.boxes.queueNo();
    fileList->stop();
    EXPECT_EQ(fileList->listJobFlag(), 1);
    host.boxes.queueYes();
    fileList->stop();
    EXPECT_EQ(fileList->listJobFlag(), 0);
    EXPECT_EQ(host.boxes.count(), 2);
}

TEST_F(NavigationTest, NewPagesResetTheRunningFlagAndOpenInTheirFirstState) {
    // Left up as if by an earlier job. The helper returns only after the run is over, so the zero
    // below covers the opening and the end of the run together.
    host.runState().runningFlag = 1;
    CTolvenPDFFilePreviewDlg *extraction = openExtractionPage();
    EXPECT_EQ(host.runState().runningFlag, 0);
    for (int hidden :
         {CTolvenPDFFilePreviewDlg::kTotalCaption, CTolvenPDFFilePreviewDlg::kTotalCount,
          CTolvenPDFFilePreviewDlg::kWaitLine, CTolvenPDFFilePreviewDlg::kProgressBar,
          CTolvenPDFFilePreviewDlg::kStopButton})
        EXPECT_FALSE(extraction->control(hidden)->isVisible()) << hidden;

    host.runState().runningFlag = 1;
    tt::test::writeFile(tt::platform::WorkingFolder::working_folder_path() / "tmp.png", "x");
    // Pressed with the flag up and a file in the working folder: the save page must still open,
    // and the file must be gone afterwards.
    click(extraction, CTolvenPDFFilePreviewDlg::kNextButton);
    host.runState().runningFlag = 0;
    CTolvenPDFSaveFileDlg *save = savePageOf(extraction);
    EXPECT_FALSE(fs::exists(tt::platform::WorkingFolder::working_folder_path() / "tmp.png"));
    // PNG is the format chosen on opening, and the loop below checks that the other three radios
    // are off with it.
    EXPECT_TRUE(save->control<QRadioButton>(CTolvenPDFSaveFileDlg::kPngRadio)->isChecked());
    for (int radio : {CTolvenPDFSaveFileDlg::kJpegRadio, CTolvenPDFSaveFileDlg::kBmpRadio,
                      CTolvenPDFSaveFileDlg::kGifRadio})
        EXPECT_FALSE(save->control<QRadioButton>(radio)->isChecked()) << radio;
    EXPECT_FALSE(save->control<QCheckBox>(CTolvenPDFSaveFileDlg::kSourceFolderCheck)->isChecked());
    EXPECT_TRUE(save->control<QLineEdit>(CTolvenPDFSaveFileDlg::kDestinationEdit)->isEnabled());
    EXPECT_TRUE(
        save->control<QLineEdit>(CTolvenPDFSaveFileDlg::kDestinationEdit)->text().isEmpty());
    EXPECT_TRUE(save->control(CTolvenPDFSaveFileDlg::kSaveButton)->isVisible());
    for (int hidden :
         {CTolvenPDFSaveFileDlg::kFirstProgressBar, CTolvenPDFSaveFileDlg::kFirstStatusLine,
          CTolvenPDFSaveFileDlg::kSecondProgressBar, CTolvenPDFSaveFileDlg::kSecondStatusLine,
          CTolvenPDFSaveFileDlg::kWaitLine, CTolvenPDFSaveFileDlg::kStopButton})
        EXPECT_FALSE(save->control(hidden)->isVisible()) << hidden;
}

// The chrome every page shares, on each page of both roads: where its template puts it, and
// in the order of the Tab key among the page's own buttons of the bottom row.
TEST_F(NavigationTest, EveryPageCarriesTheSharedChrome) {
    CTolvenPDFFilePreviewDlg *extraction = openExtractionPage();
    click(extraction, CTolvenPDFFilePreviewDlg::kNextButton);
    CTolvenPDFSaveFileDlg *save = savePageOf(extraction);
    // The start page must be visible for the helper's clicks. The save and extraction pages live
    // on hidden, and their geometry and focus chain can still be read.
    save->goHome();
    CTolvenMultiplePDFFilesDlg *fileList = openFileListPage();

    struct Case {
        Page *page;
        QRect help;
        QRect close;
        std::vector<int> tabOrder;
    };
    const QRect help(8, 403, 82, 29);
    const QRect close(555, 403, 83, 29);
    // The file list page places its bottom row 2 pixels lower, at 405 instead of 403, and its
    // Close button is 82 wide instead of 83, so it has rectangles of its own.
    const Case cases[] = {
        {start.get(), help, close, {1004, 1008, 2}},
        {fileList, QRect(8, 405, 82, 29), QRect(554, 405, 82, 29), {1004, 1010, 1008, 1033, 2}},
        {extraction, help, close, {1004, 1010, 1008, 1033, 2}},
        {save, help, close, {1004, 1031, 1010, 1034, 1009, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page->templateNumber());
        struct Chrome {
            int number;
            const char *className;
            const char *text;
            const char *tooltip;
            QRect geometry;
        };
        // The two caption buttons touch: minimize starts at 590 and is 27 wide, which ends it at
        // 617, where close begins.
        const Chrome chrome[] = {
            {Page::kHelpButton, "tt::platform::MenuButton", "Help",
             "Help for TolvenTools PDF Image Extractor", c.help},
            {Page::kCloseButton, "tt::platform::ImageButton", "Close", "Close the application",
             c.close},
            {Page::kMinimizeButton, "tt::platform::IconButton", "", "Minimize the application",
             QRect(590, 0, 27, 23)},
            {Page::kCaptionCloseButton, "tt::platform::IconButton", "", "Close the application",
             QRect(617, 0, 27, 23)},
        };
        for (const Chrome &expected : chrome) {
            SCOPED_TRACE(expected.number);
            auto *button = c.page->control<QAbstractButton>(expected.number);
            ASSERT_NE(button, nullptr);
            // The meta object gives the exact class, so a plain button or a base class in its
            // place fails.
            EXPECT_STREQ(button->metaObject()->className(), expected.className);
            EXPECT_EQ(button->text(), expected.text);
            EXPECT_EQ(button->toolTip(), expected.tooltip);
            EXPECT_EQ(button->geometry(), expected.geometry);
        }
        std::vector<int> tabOrder;
        // The focus chain is a ring, so the walk ends when it comes back to the page. Widgets
        // outside the expected list are skipped and the others noted in the order met: a swap on
        // the start page would give 1008, 1004, 2 instead of 1004, 1008, 2, and a missing button a
        // shorter list.
        for (QWidget *w = c.page->nextInFocusChain(); w != c.page; w = w->nextInFocusChain())
            for (int number : c.tabOrder)
                if (w == c.page->control(number))
                    tabOrder.push_back(number);
        EXPECT_EQ(tabOrder, c.tabOrder);
    }
}

// Each page opens on no working folder, whatever the page before it left there; the extraction
// page's run then makes it again and leaves it empty.
TEST_F(NavigationTest, EveryPageOpensOnNoWorkingFolder) {
    // Taken once and kept, because asking for the path makes the folder, and a second call inside
    // a check would bring back what should be gone.
    const fs::path folder = tt::platform::WorkingFolder::working_folder_path();
    const auto leaveFiles = [&folder] {
        // Made as the program makes it: a folder of other permissions would not be used.
        ASSERT_EQ(tt::platform::WorkingFolder::working_folder_path(), folder);
        // A nested folder with a file in it shows that the removal takes the whole tree and not
        // just loose files.
        fs::create_directories(folder / "nested");
        tt::test::writeFile(folder / "nested" / "tmp.png", "x");
    };
    leaveFiles();
    CTolvenMultiplePDFFilesDlg *fileList = openFileListPage();
    EXPECT_FALSE(fs::exists(folder));

    addFile(fileList, "/data/one.pdf");
    // Filled again after the list page has opened, so that the save page finds something to
    // remove.
    leaveFiles();
    click(fileList, CTolvenMultiplePDFFilesDlg::kNextButton);
    EXPECT_FALSE(fs::exists(folder));
    click(savePageOf(fileList), CTolvenPDFSaveFileDlg::kHomeButton);

    leaveFiles();
    // The list radio is still chosen from the first half of the test.
    click(start.get(), CTolvenPDFRecDlgProjDlg::kSingleFileRadio);
    openExtractionPage();
    EXPECT_TRUE(fs::is_directory(folder));
    // The helper has waited for the run to end, so this sees the folder as the run leaves it and
    // not halfway through.
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
