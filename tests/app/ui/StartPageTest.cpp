/*
 * Tests the start page from every side a user reaches it: its controls, the two modes, the path
 * check behind Next, the Browse dialog, dropped files and files given at start. A test makes its
 * page on a shared host, acts on the controls, and then reads the controls, the recorded message
 * boxes and the run state. A path the page accepts opens the extraction page, whose run ends by
 * itself, so tests wait until no worker is active before they compare messages. The Browse tests
 * work from a callback set up before the click, since the click does not return while the dialog
 * is open.
 */
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "extraction/WorkerSequence.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "platform/ProductInfo.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/PathText.h"
#include "platform/ui/RunState.h"
#include "support/PdfBuilder.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/TestPageHost.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using tt::app::CTolvenPDFRecDlgProjDlg;
using tt::platform::MessageBoxes;

namespace {

// Given when the text holds no ".pdf"; the text below is for one that holds it but leads to no
// file.
const QString kNoPdfInPath = "Please select valid file path to continue the recovery process.";
const QString kPathMissing = "Please select valid PDF file path to continue the recovery process.";

// The page is not made in a SetUp, so a test can first fill the working folder or the run state
// and see what opening the page does to it.
class StartPageTest : public ::testing::Test {
protected:
    // Drops the page, then waits for its workers while the temporary folders still exist.
    void TearDown() override {
        page.reset();
        EXPECT_TRUE(tt::extraction::WorkerSequence::wait_for_all(std::chrono::seconds(20)));
    }

    QLineEdit *edit() const { return page->control<QLineEdit>(CTolvenPDFRecDlgProjDlg::kPathEdit); }
    QRadioButton *radio(int number) const { return page->control<QRadioButton>(number); }
    // The number must belong to a control of the page; unlike a null check would, nothing here
    // stops a wrong one.
    void click(int number) { QTest::mouseClick(page->control(number), Qt::LeftButton); }
    // In "page = makePage()" the new page is built and shown before the old one is destroyed, so
    // for a moment both exist on the same host.
    std::unique_ptr<CTolvenPDFRecDlgProjDlg> makePage() {
        auto made = std::make_unique<CTolvenPDFRecDlgProjDlg>(host);
        made->create();
        made->showPage();
        return made;
    }

    tt::test::PrivateTempFolder temp;
    tt::test::TempDir files{"tt-start"};
    tt::test::TestPageHost host;
    // Last of the members, so it goes before the host it was built on.
    std::unique_ptr<CTolvenPDFRecDlgProjDlg> page;
};

TEST_F(StartPageTest, TemplateHoldsEveryControlWithItsTextAndTooltip) {
    page = makePage();
    struct Expected {
        int number;
        const char *className;
        const char *text;
        const char *tooltip;
    };
    const Expected controls[] = {
        {1000, "QRadioButton", "Select single PDF file", ""},
        {1002, "QLineEdit", "", ""},
        {1009, "tt::platform::ImageButton", "....", "Browse PDF file for image recovery."},
        {1001, "QRadioButton", "Select multiple PDF files", ""},
        {1004, "tt::platform::MenuButton", "Help", "Help for TolvenTools PDF Image Extractor"},
        {1008, "tt::platform::ImageButton", "Next",
         "Click next button to continue the application"},
        {2, "tt::platform::ImageButton", "Close", "Close the application"},
        {1005, "tt::platform::IconButton", "", "Minimize the application"},
        {1007, "tt::platform::IconButton", "", "Close the application"},
    };
    for (const Expected &expected : controls) {
        SCOPED_TRACE(expected.number);
        QWidget *widget = page->control(expected.number);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), expected.className);
        // Only buttons have a text to compare, so the empty text in the row of the path box is not
        // checked.
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_EQ(button->text(), expected.text);
        }
        EXPECT_EQ(widget->toolTip(), expected.tooltip);
    }
    EXPECT_EQ(page->templateNumber(), 102);
    // The page is as wide as its header picture: 430 units at 1.5 pixels make 645, and the
    // picture's 40 units at 1.625 pixels make 65.
    EXPECT_EQ(page->size(), QSize(645, 439));
    EXPECT_EQ(page->windowTitle(), tt::platform::kApplicationTitle);
    // The header picture across the top, 430 x 40 units.
    EXPECT_EQ(page->controls().first()->geometry(), QRect(0, 0, 645, 65));
}

TEST_F(StartPageTest, OpensInSingleFileModeAndRemovesWhatAnEarlierRunLeft) {
    const fs::path folder = tt::platform::WorkingFolder::working_folder_path();
    // Two levels deep with files in both places, so removing only the top files or empty folders
    // would not pass.
    fs::create_directories(folder / "nested" / "deeper");
    tt::test::writeFile(folder / "tmp.png", "x");
    tt::test::writeFile(folder / "nested" / "deeper" / "Tmp1.pdf", "x");

    // Made after the folder is filled, because it is the opening of the page that clears it.
    page = makePage();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(radio(1000)->isChecked());
    EXPECT_FALSE(radio(1001)->isChecked());
    EXPECT_TRUE(edit()->isEnabled());
    EXPECT_TRUE(page->control(1009)->isEnabled());
    EXPECT_TRUE(page->isVisible());
}

TEST_F(StartPageTest, ListModeGreysThePathOutAndKeepsIt) {
    page = makePage();
    edit()->setText("/some/typed/path.pdf");
    // Choosing the list must switch off both the path box and the Browse button beside it, but
    // leave the text alone for the way back.
    click(1001);
    EXPECT_FALSE(radio(1000)->isChecked());
    EXPECT_TRUE(radio(1001)->isChecked());
    EXPECT_FALSE(edit()->isEnabled());
    EXPECT_FALSE(page->control(1009)->isEnabled());
    EXPECT_EQ(edit()->text(), "/some/typed/path.pdf");

    click(1000);
    EXPECT_TRUE(radio(1000)->isChecked());
    EXPECT_FALSE(radio(1001)->isChecked());
    EXPECT_TRUE(edit()->isEnabled());
    EXPECT_TRUE(page->control(1009)->isEnabled());
    EXPECT_EQ(edit()->text(), "/some/typed/path.pdf");
}

// One PDF file dropped on the page fills the path and selects the
// single-file mode; anything else is refused as the drag enters and changes nothing.
TEST_F(StartPageTest, ADroppedPdfFillsThePathInSingleFileMode) {
    page = makePage();
    // The capitals and the space are on purpose: the ending must match in any case, and the path
    // must come out of the URL with a real space.
    const fs::path pdf = files / "Dropped Report.PDF";
    const fs::path other = files / "b.pdf";
    tt::test::writeFile(pdf, "%PDF-1.4\n");
    tt::test::writeFile(other, "%PDF-1.4\n");
    tt::test::writeFile(files / "notes.txt", "x");
    // A folder with a PDF name shows that the page looks at what the path is and not just at its
    // ending.
    fs::create_directories(files / "folder.pdf");
    const auto url = [](const fs::path &path) {
        return QUrl::fromLocalFile(tt::platform::textFromPath(path));
    };
    struct Case {
        const char *name;
        QList<QUrl> urls;
        bool taken;
    };
    const Case cases[] = {
        {"not a PDF", {url(files / "notes.txt")}, false},
        {"two PDF files", {url(pdf), url(other)}, false},
        {"a folder", {url(files / "folder.pdf")}, false},
        {"a web address", {QUrl("https://example.org/a.pdf")}, false},
        {"one PDF file", {url(pdf)}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts in list mode with a typed path, so a drop that is taken has to change
        // both the mode and the text, and a refused one neither.
        click(1001);
        edit()->setText("/typed.pdf");
        QMimeData data;
        data.setUrls(c.urls);
        const QPoint at = edit()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent directly, so the page has handled the event on return and its answer can be read
        // from it.
        QApplication::sendEvent(page.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        // Sent even when the enter was refused, and must then leave the text and the mode as they
        // were.
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.get(), &drop);
        EXPECT_EQ(edit()->text(),
                  c.taken ? tt::platform::textFromPath(pdf) : QString("/typed.pdf"));
        EXPECT_EQ(radio(1000)->isChecked(), c.taken);
        EXPECT_EQ(radio(1001)->isChecked(), !c.taken);
    }
    // The path box leaves dropped files to the page instead of pasting their address.
    EXPECT_FALSE(edit()->acceptDrops());
    EXPECT_EQ(host.boxes.count(), 0);
}

TEST_F(StartPageTest, NextRefusesAPathWithoutPdfOrThatDoesNotExist) {
    tt::test::writeFile(files / "report.txt", "x");
    // This file exists, so the case with the trailing space fails because of the space alone.
    tt::test::writeFile(files / "report.pdf", "x");
    const QString folder = tt::platform::textFromPath(files.path());
    struct Case {
        const char *name;
        QString text;
        QString message;
    };
    // The name is checked before the disk: "/reportpdf" does not exist either, yet it gets the
    // message about the name. "/MISSING.PDF" gets the other message, which shows that the name
    // check ignores case.
    const Case cases[] = {
        {"empty", "", kNoPdfInPath},
        {"existing file without .pdf", folder + "/report.txt", kNoPdfInPath},
        {"only 'pdf' without the dot", folder + "/reportpdf", kNoPdfInPath},
        {"missing file", folder + "/missing.pdf", kPathMissing},
        {"missing file in capitals", folder + "/MISSING.PDF", kPathMissing},
        {"trailing space is not trimmed", folder + "/report.pdf ", kPathMissing},
    };
    page = makePage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        edit()->setText(c.text);
        click(CTolvenPDFRecDlgProjDlg::kNextButton);
        // Fatal, because the next line takes the first recorded box and needs one to be there.
        ASSERT_EQ(host.boxes.count(), 1);
        const auto shown = host.boxes.shown().front();
        EXPECT_EQ(shown.text, c.message);
        EXPECT_EQ(shown.owner, page.get());
        EXPECT_EQ(shown.icon, MessageBoxes::Icon::Information);
        EXPECT_EQ(shown.buttons, MessageBoxes::Buttons::Ok);
        EXPECT_EQ(page->extractionPage(), nullptr);
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(edit()->text(), c.text);
        // A refused path must not leave a mode behind. The run state is shared by all the cases,
        // so a change made by one would show in the later ones too.
        EXPECT_EQ(host.runState().selectionMode, tt::platform::SelectionNone);
    }
}

TEST_F(StartPageTest, NextAcceptsAnExistingPathWithPdfAnywhereInAnyCase) {
    tt::test::writeFile(files / "Scan.PDF", "x");
    // Here ".pdf" stands in the middle of the name, and the page accepts it because it looks for
    // the text anywhere in the path.
    tt::test::writeFile(files / "notes.pdf.txt", "x");
    tt::test::writeFile(files / "plain.pdf", "x");
    const QString folder = tt::platform::textFromPath(files.path());
    for (const QString &text :
         {folder + "/Scan.PDF", folder + "/notes.pdf.txt", folder + "/plain.pdf"}) {
        SCOPED_TRACE(text.toStdString());
        // Next hides the start page, so each path gets a new one.
        page = makePage();
        // Raised beforehand, so the zero checked after the run cannot simply be the starting
        // value.
        host.runState().runningFlag = 1;
        edit()->setText(text);
        host.boxes.clear();
        click(CTolvenPDFRecDlgProjDlg::kNextButton);
        auto *extraction = page->extractionPage();
        ASSERT_NE(extraction, nullptr);
        EXPECT_TRUE(extraction->isVisible());
        EXPECT_FALSE(page->isVisible());
        EXPECT_EQ(extraction->owningPage(), page.get());
        EXPECT_EQ(host.runState().selectionMode, tt::platform::SelectionSingleFile);
        // The path is kept twice, in the shared run state and on the extraction page, and both
        // must match the typed text.
        EXPECT_EQ(host.runState().selectedPdfPath, tt::platform::pathFromText(text));
        EXPECT_EQ(extraction->selectedPdfPath(), tt::platform::pathFromText(text));
        // The page's run over the file ends as every run does.
        ASSERT_TRUE(
            tt::test::waitUntil([] { return tt::extraction::WorkerSequence::active() == 0; }));
        EXPECT_EQ(host.runState().runningFlag, 0);
        // None of them is a PDF: the run says so, naming the file.
        const QString name =
            QString::fromStdString(tt::platform::pathFromText(text).filename().string());
        // The files hold a single "x", so they pass the start page and are turned down only when
        // the run looks for the header.
        EXPECT_EQ(host.boxes.texts(),
                  QStringList{"\"" + name + "\" is not a PDF file: it has no \"%PDF-\" header."});
    }
}

// A file that cannot be used is told by its own cause, naming it: the start page tells what
// it can see without the library and stays; the extraction page tells what the library and
// the recovery found.
TEST_F(StartPageTest, NextNamesTheRealCauseOfAFileThatCannotBeUsed) {
    // The first two files are turned down by the start page itself; the ones after them have
    // content, so only the extraction page can tell what is wrong with them.
    tt::test::writeFile(files / "empty.pdf", "");
    fs::create_directories(files / "x.pdf");
    tt::test::writeFile(files / "letter.pdf", "Dear reader,\nthis is a letter.\n");
    // Has a valid header but stops in the middle of its first object, so it gets past the header
    // check and fails in the reading.
    tt::test::writeFile(files / "cut.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog");
    tt::test::PdfBuilder locked;
    locked.addPage(tt::test::PdfBuilder::fillRect(0, 0, 1, 10, 10, 50, 50));
    // Set before the file is written, so that the written file needs a password.
    locked.encrypt("secret");
    locked.write(files / "locked.pdf");
    // The start page's messages carry the full path, while the extraction page's messages shown
    // here carry the file name only.
    const auto path = [this](const char *name) { return (files / name).string(); };
    struct Case {
        const char *file;
        std::string message;
        bool pageOpens;
    };
    const Case cases[] = {
        {"missing.pdf", kPathMissing.toStdString(), false},
        {"empty.pdf", "\"" + path("empty.pdf") + "\" is empty (0 bytes), not a PDF file.", false},
        {"x.pdf", "\"" + path("x.pdf") + "\" is a folder, not a PDF file.", false},
        {"letter.pdf", "\"letter.pdf\" is not a PDF file: it has no \"%PDF-\" header.", true},
        {"cut.pdf", "\"cut.pdf\" cannot be read as a PDF: it is damaged beyond recovery.", true},
        {"locked.pdf",
         tt::extraction::CTolvenPDFFilePreviewDlg::needsPasswordText(files / "locked.pdf")
             .toStdString(),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        page = makePage();
        host.boxes.clear();
        edit()->setText(tt::platform::textFromPath(files / c.file));
        click(CTolvenPDFRecDlgProjDlg::kNextButton);
        // In the refused cases no worker was started, so this returns at once.
        ASSERT_TRUE(
            tt::test::waitUntil([] { return tt::extraction::WorkerSequence::active() == 0; }));
        EXPECT_EQ(host.boxes.texts(), QStringList{QString::fromStdString(c.message)});
        // Exactly one of the two pages is on screen: the start page stays if the file was refused
        // and hides if the next page opened.
        EXPECT_EQ(page->extractionPage() != nullptr, c.pageOpens);
        EXPECT_EQ(page->isVisible(), !c.pageOpens);
    }
}

TEST_F(StartPageTest, NextInListModeOpensAnEmptyFileListPage) {
    // An old path in the run state must be emptied by Next in list mode, as the last check of the
    // test shows.
    host.runState().selectedPdfPath = "/earlier.pdf";
    page = makePage();
    // Not a file made by the test: in list mode the text is not checked, so Next puts up no
    // message about it.
    edit()->setText("/kept.pdf");
    click(1001);
    click(CTolvenPDFRecDlgProjDlg::kNextButton);
    EXPECT_EQ(host.boxes.count(), 0);
    ASSERT_NE(page->fileListPage(), nullptr);
    EXPECT_TRUE(page->fileListPage()->isVisible());
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->extractionPage(), nullptr);
    EXPECT_EQ(host.runState().selectionMode, tt::platform::SelectionFileList);
    EXPECT_TRUE(host.runState().selectedPdfPath.empty());
}

TEST_F(StartPageTest, NextTwiceReplacesTheExtractionPage) {
    // A file that is no PDF is enough here, since the page opens before its content is judged.
    tt::test::writeFile(files / "a.pdf", "x");
    page = makePage();
    edit()->setText(tt::platform::textFromPath(files / "a.pdf"));
    click(CTolvenPDFRecDlgProjDlg::kNextButton);
    QPointer<tt::extraction::CTolvenPDFFilePreviewDlg> first = page->extractionPage();
    ASSERT_TRUE(first);
    // Back waits for the page's run.
    ASSERT_TRUE(tt::test::waitUntil([] { return tt::extraction::WorkerSequence::active() == 0; }));
    QTest::mouseClick(first->control(tt::extraction::CTolvenPDFFilePreviewDlg::kBackButton),
                      Qt::LeftButton);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(first->isVisible());
    // The page whose window Back destroyed stays with the start page until replaced.
    EXPECT_EQ(page->extractionPage(), first.data());

    click(CTolvenPDFRecDlgProjDlg::kNextButton);
    // The first page is deleted only now, by the second Next; a null pointer shows that it was
    // replaced and not kept beside the new one.
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(page->extractionPage(), nullptr);
    EXPECT_TRUE(page->extractionPage()->isVisible());
}

TEST_F(StartPageTest, EnterAndEscapeInThePathBoxDoNothing) {
    // The path is a good one, so a Return key that reached Next would open the extraction page and
    // be noticed.
    tt::test::writeFile(files / "a.pdf", "x");
    page = makePage();
    page->activateWindow();
    // Key presses go to the focused widget, and the box can only get the focus once its window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    edit()->setText(tt::platform::textFromPath(files / "a.pdf"));
    edit()->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(edit(), key);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->extractionPage(), nullptr);
    EXPECT_EQ(host.boxes.count(), 0);
}

// The dialog as the program shows it: Qt's own, owned by the page, one existing PDF file.
TEST_F(StartPageTest, BrowseOpensTheWidgetDialogAndCancelChangesNothing) {
    page = makePage();
    edit()->setText("typed before");
    QStringList filters;
    QString suffix, initialName;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool widgetDialog = false;
    QWidget *parent = nullptr;
    // Must be set up before the click, which returns only when the dialog has closed. For the same
    // reason the lambda can safely fill the local variables by reference.
    tt::test::whenModalShown([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        mode = dialog->fileMode();
        widgetDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
        parent = dialog->parentWidget();
        // Found by the object name Qt gives the box. If it were not found, the name would stay
        // empty and the comparison with "*.pdf" would fail.
        if (auto *nameBox = dialog->findChild<QLineEdit *>("fileNameEdit"))
            initialName = nameBox->text();
        // Works as Cancel and ends the dialog's event loop, which lets the click below return.
        dialog->reject();
    });
    click(CTolvenPDFRecDlgProjDlg::kBrowseButton);
    EXPECT_EQ(edit()->text(), "typed before");
    EXPECT_EQ(filters, QStringList{".pdf Files (*pdf)"});
    EXPECT_EQ(suffix, "pdf");
    EXPECT_EQ(initialName, "*.pdf");
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_TRUE(widgetDialog);
    EXPECT_EQ(parent, page.get());
}

// A file chosen as a user chooses it, typed into the name box of the active dialog or clicked
// in the view, replaces the path box's text with its full path. A name that does not exist is
// refused by the dialog itself, in its own box, and the dialog stays open. The dialog is driven
// only as a user drives it: Qt leaves a name box that has the focus alone when a program selects
// a file, so a selection made from outside races the dialog's activation.
TEST_F(StartPageTest, BrowseTakesTheFileTypedOrClickedAndRefusesAMissingOne) {
    fs::create_directories(files / "elsewhere");
    tt::test::writeFile(files / "chosen.pdf", "x");
    // A second PDF in the same folder, so the click in the view has to pick the right row and not
    // just the only one.
    tt::test::writeFile(files / "other.pdf", "x");
    const QString chosen = tt::platform::textFromPath(files / "chosen.pdf");
    enum class How { TypeAndEnter, TypeAndOpen, ClickInView };
    struct Case {
        const char *name;
        fs::path shownFolder;
        QString typed;
        How how;
        bool taken;
        const char *box; // what the dialog's own box says, or nullptr
    };
    // The name "chosen" works because the dialog adds its default suffix and finds chosen.pdf. The
    // full path is typed while another folder is shown, so the result cannot come from the current
    // folder.
    const Case cases[] = {
        {"name typed, Enter", files.path(), "chosen.pdf", How::TypeAndEnter, true, nullptr},
        {"name without its extension, Open", files.path(), "chosen", How::TypeAndOpen, true,
         nullptr},
        {"full path typed in another folder", files / "elsewhere", chosen, How::TypeAndEnter, true,
         nullptr},
        {"clicked in the view, Open", files.path(), "", How::ClickInView, true, nullptr},
        // The name must exist: Open stays off, and Enter gets the dialog's answer.
        {"missing name typed, Enter", files.path(), "missing.pdf", How::TypeAndEnter, false,
         "missing.pdf\nFile not found.\nPlease verify the correct file name was given."},
    };
    page = makePage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so a refused name must leave this text and a taken one must
        // replace it.
        edit()->setText("typed before");
        bool stayedOpen = false, openEnabled = false;
        QString boxShown;
        tt::test::whenModalShown([&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            ASSERT_NE(dialog, nullptr);
            auto *nameBox = dialog->findChild<QLineEdit *>("fileNameEdit");
            auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
            auto *view = dialog->findChild<QListView *>("listView");
            auto *model = dialog->findChild<QFileSystemModel *>();
            if (!nameBox || !buttons || !view || !model) {
                // The dialog has to be closed before the failure returns from the lambda, or the
                // click that opened it would never come back.
                dialog->reject();
                FAIL() << "the dialog's widgets have other names";
            }
            QPushButton *open = buttons->button(QDialogButtonBox::Open);
            dialog->setDirectory(tt::platform::textFromPath(c.shownFolder));
            // A box of Qt's own that opens over the dialog is noted and closed; the watch ends
            // with the dialog.
            auto *watch = new QTimer(dialog);
            QObject::connect(watch, &QTimer::timeout, dialog, [dialog, &boxShown] {
                if (auto *box = dialog->findChild<QMessageBox *>(); box && box->isVisible()) {
                    boxShown = box->text();
                    box->close();
                }
            });
            // A timer is needed because the Enter key press does not return while the dialog's own
            // box is open; the timer still fires inside that box's event loop and closes it.
            watch->start(10);
            if (c.how == How::ClickInView) {
                // The row appears once the folder's listing has arrived.
                QModelIndex row;
                if (!tt::test::waitUntil(
                        [&] {
                            // Looked up again on each try, because the listing arrives in the
                            // background and the row has no rectangle until the view has laid it
                            // out.
                            row = model->index(chosen);
                            return row.isValid() && !view->visualRect(row).isEmpty();
                        },
                        10000)) {
                    dialog->reject();
                    FAIL() << "the chosen file never showed in the view";
                }
                // Item views take their mouse events on the viewport, and the rectangle of the row
                // is in viewport coordinates.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  view->visualRect(row).center());
            } else {
                dialog->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(dialog, 20000));
                nameBox->setFocus();
                // The box starts out with "*.pdf", which the typed name must replace and not
                // follow.
                nameBox->selectAll();
                QTest::keyClicks(nameBox, c.typed);
            }
            // Read before the dialog is answered, since a taken file closes it.
            openEnabled = open->isEnabled();
            if (c.how == How::TypeAndEnter)
                QTest::keyClick(nameBox, Qt::Key_Return);
            else
                QTest::mouseClick(open, Qt::LeftButton);
            // Still visible means that the name was refused. The dialog is then rejected by hand,
            // so that the Browse click can return.
            stayedOpen = dialog->isVisible();
            if (stayedOpen)
                dialog->reject();
        });
        click(CTolvenPDFRecDlgProjDlg::kBrowseButton);
        EXPECT_EQ(openEnabled, c.taken);
        EXPECT_EQ(stayedOpen, !c.taken);
        EXPECT_EQ(boxShown, c.box ? QString::fromUtf8(c.box) : QString());
        EXPECT_EQ(edit()->text(), c.taken ? chosen : QString("typed before"));
        EXPECT_TRUE(page->isVisible());
        // The refusal is shown in a box of Qt's own, so the host's message boxes must record
        // nothing.
        EXPECT_EQ(host.boxes.count(), 0);
    }
}

} // namespace

// The files the desktop hands over with --wizard.
// The files the program was started with are taken as a drop takes them: one file fills the
// path box, a folder or several paths open the file list page with the folders searched, and
// whatever is missing is named in one message.
TEST_F(StartPageTest, StartFilesAreTakenAsADropTakesThem) {
    page = makePage();
    // An empty list must leave the page exactly as it opened: single-file mode, no text, still on
    // screen.
    page->presetFiles({});
    EXPECT_TRUE(radio(1000)->isChecked());
    EXPECT_TRUE(edit()->text().isEmpty());
    EXPECT_TRUE(page->isVisible());

    // Two levels deep, with one ending in capitals and one text file, so the search must go down
    // into subfolders, ignore case and leave out what is not a PDF.
    fs::create_directories(files / "folder/deeper");
    tt::test::writeFile(files / "a.pdf", "x");
    tt::test::writeFile(files / "folder/b.pdf", "x");
    tt::test::writeFile(files / "folder/deeper/c.PDF", "x");
    tt::test::writeFile(files / "folder/notes.txt", "x");
    const auto text = [this](const char *name) { return tt::platform::textFromPath(files / name); };
    const auto missing = [this](const char *name) {
        return "Cannot open \"" + QString::fromStdString((files / name).string()) +
               "\": No such file or directory";
    };
    struct Case {
        const char *name;
        QStringList given;
        bool listPage;
        std::vector<fs::path> listed;
        QStringList boxes;
    };
    // One path, even a missing one, stays on the start page and fills the box; a folder or several
    // paths go to the list. The missing names share one box in the order given, so "gone.pdf"
    // comes before "lost.pdf" although two good paths lie between them.
    const Case cases[] = {
        {"one file", {text("a.pdf")}, false, {}, {}},
        {"one missing file", {text("gone.pdf")}, false, {}, {missing("gone.pdf")}},
        {"a folder",
         {text("folder")},
         true,
         {files / "folder/b.pdf", files / "folder/deeper/c.PDF"},
         {}},
        {"a file, a folder and two missing files",
         {text("gone.pdf"), text("a.pdf"), text("folder"), text("lost.pdf")},
         true,
         {files / "a.pdf", files / "folder/b.pdf", files / "folder/deeper/c.PDF"},
         {missing("gone.pdf") + "\n" + missing("lost.pdf")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page = makePage();
        host.boxes.clear();
        page->presetFiles(c.given);
        auto *list = page->fileListPage();
        // Fatal, because the branches below rely on the list page being there exactly when the
        // case expects it.
        ASSERT_EQ(list != nullptr, c.listPage);
        tt::platform::Page *shown = page.get();
        if (list) {
            EXPECT_TRUE(list->isVisible());
            EXPECT_FALSE(page->isVisible());
            // The folders are searched by a job of the list page, so its files are complete only
            // when that job has ended.
            ASSERT_TRUE(tt::test::waitUntil([list] { return !list->isJobRunning(); }, 20000));
            std::vector<fs::path> listed = list->files();
            // The order in which the search finds the files is not part of the check, so both
            // sides are compared sorted.
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, c.listed);
            shown = list;
        } else {
            EXPECT_TRUE(page->isVisible());
            EXPECT_TRUE(radio(1000)->isChecked());
            // Holds for the missing file as well: its path is filled in, and the message comes on
            // top of that.
            EXPECT_EQ(edit()->text(), c.given.constFirst());
        }
        // The message comes once the page is up, and belongs to it.
        ASSERT_TRUE(tt::test::waitUntil(
            [&] { return host.boxes.count() == static_cast<int>(c.boxes.size()); }));
        // One more round of events, so that a box too many would be recorded before the texts are
        // compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(host.boxes.texts(), c.boxes);
        for (const auto &box : host.boxes.shown())
            EXPECT_EQ(box.owner, shown);
    }
}
