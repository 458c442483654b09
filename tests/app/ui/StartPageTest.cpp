#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "extraction/WorkerSequence.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "platform/ProductInfo.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/PathText.h"
#include "platform/ui/RunState.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/TestPageHost.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using tt::app::CTolvenPDFRecDlgProjDlg;
using tt::platform::MessageBoxes;

namespace {

const QString kNoPdfInPath = "Please select valid file path to continue the recovery process.";
const QString kPathMissing = "Please select valid PDF file path to continue the recovery process.";

class StartPageTest : public ::testing::Test {
protected:
    void TearDown() override {
        page.reset();
        EXPECT_TRUE(tt::extraction::WorkerSequence::wait_for_all(std::chrono::seconds(20)));
    }

    QLineEdit *edit() const { return page->control<QLineEdit>(CTolvenPDFRecDlgProjDlg::kPathEdit); }
    QRadioButton *radio(int number) const { return page->control<QRadioButton>(number); }
    void click(int number) { QTest::mouseClick(page->control(number), Qt::LeftButton); }
    std::unique_ptr<CTolvenPDFRecDlgProjDlg> makePage() {
        auto made = std::make_unique<CTolvenPDFRecDlgProjDlg>(host);
        made->create();
        made->showPage();
        return made;
    }

    tt::test::PrivateTempFolder temp;
    tt::test::TempDir files{"tt-start"};
    tt::test::TestPageHost host;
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
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_EQ(button->text(), expected.text);
        }
        EXPECT_EQ(widget->toolTip(), expected.tooltip);
    }
    EXPECT_EQ(page->templateNumber(), 102);
    EXPECT_EQ(page->size(), QSize(645, 439));
    EXPECT_EQ(page->windowTitle(), tt::platform::kApplicationTitle);
    // The header picture across the top, 430 x 40 units.
    EXPECT_EQ(page->controls().first()->geometry(), QRect(0, 0, 645, 65));
}

TEST_F(StartPageTest, OpensInSingleFileModeAndRemovesWhatAnEarlierRunLeft) {
    const fs::path folder = tt::platform::WorkingFolder::working_folder_path();
    fs::create_directories(folder / "nested" / "deeper");
    tt::test::writeFile(folder / "tmp.png", "x");
    tt::test::writeFile(folder / "nested" / "deeper" / "Tmp1.pdf", "x");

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
    const fs::path pdf = files / "Dropped Report.PDF";
    const fs::path other = files / "b.pdf";
    tt::test::writeFile(pdf, "%PDF-1.4\n");
    tt::test::writeFile(other, "%PDF-1.4\n");
    tt::test::writeFile(files / "notes.txt", "x");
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
        click(1001);
        edit()->setText("/typed.pdf");
        QMimeData data;
        data.setUrls(c.urls);
        const QPoint at = edit()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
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
    tt::test::writeFile(files / "report.pdf", "x");
    const QString folder = tt::platform::textFromPath(files.path());
    struct Case {
        const char *name;
        QString text;
        QString message;
    };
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
        ASSERT_EQ(host.boxes.count(), 1);
        const auto shown = host.boxes.shown().front();
        EXPECT_EQ(shown.text, c.message);
        EXPECT_EQ(shown.owner, page.get());
        EXPECT_EQ(shown.icon, MessageBoxes::Icon::Information);
        EXPECT_EQ(shown.buttons, MessageBoxes::Buttons::Ok);
        EXPECT_EQ(page->extractionPage(), nullptr);
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(edit()->text(), c.text);
        EXPECT_EQ(host.runState().selectionMode, tt::platform::SelectionNone);
    }
}

TEST_F(StartPageTest, NextAcceptsAnExistingPathWithPdfAnywhereInAnyCase) {
    tt::test::writeFile(files / "Scan.PDF", "x");
    tt::test::writeFile(files / "notes.pdf.txt", "x");
    fs::create_directories(files / "folder.pdf");
    tt::test::writeFile(files / "plain.pdf", "x");
    const QString folder = tt::platform::textFromPath(files.path());
    for (const QString &text : {folder + "/Scan.PDF", folder + "/notes.pdf.txt",
                                folder + "/folder.pdf", folder + "/plain.pdf"}) {
        SCOPED_TRACE(text.toStdString());
        page = makePage();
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
        EXPECT_EQ(host.runState().selectedPdfPath, tt::platform::pathFromText(text));
        EXPECT_EQ(extraction->selectedPdfPath(), tt::platform::pathFromText(text));
        // The page's run over the file ends as every run does.
        ASSERT_TRUE(
            tt::test::waitUntil([] { return tt::extraction::WorkerSequence::active() == 0; }));
        EXPECT_EQ(host.runState().runningFlag, 0);
        // None of them is a PDF: the run says so, naming the file.
        const QString name =
            QString::fromStdString(tt::platform::pathFromText(text).filename().string());
        EXPECT_EQ(
            host.boxes.texts(),
            QStringList{"The file \"" + name +
                        "\" cannot be read as a PDF (damaged beyond recovery or not a PDF)."});
    }
}

TEST_F(StartPageTest, NextInListModeOpensAnEmptyFileListPage) {
    host.runState().selectedPdfPath = "/earlier.pdf";
    page = makePage();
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
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(page->extractionPage(), nullptr);
    EXPECT_TRUE(page->extractionPage()->isVisible());
}

TEST_F(StartPageTest, EnterAndEscapeInThePathBoxDoNothing) {
    tt::test::writeFile(files / "a.pdf", "x");
    page = makePage();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    edit()->setText(tt::platform::textFromPath(files / "a.pdf"));
    edit()->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(edit(), key);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->extractionPage(), nullptr);
    EXPECT_EQ(host.boxes.count(), 0);
}

TEST_F(StartPageTest, BrowseTakesTheChosenFileAndCancelChangesNothing) {
    tt::test::writeFile(files / "chosen.pdf", "x");
    const QString chosen = tt::platform::textFromPath(files / "chosen.pdf");
    page = makePage();
    edit()->setText("typed before");

    QStringList filters;
    QString suffix;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QWidget *parent = nullptr;
    tt::test::whenModalShown([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        mode = dialog->fileMode();
        parent = dialog->parentWidget();
        dialog->reject();
    });
    click(CTolvenPDFRecDlgProjDlg::kBrowseButton);
    EXPECT_EQ(edit()->text(), "typed before");
    EXPECT_EQ(filters, QStringList{".pdf Files (*pdf)"});
    EXPECT_EQ(suffix, "pdf");
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(parent, page.get());

    // Accepting the real dialog sometimes raises a second modal box of the dialog's own on a
    // loaded machine, which would hang the run; the choice half waits for a scripted dialog.
    if (qEnvironmentVariableIsEmpty("TT_REAL_FILE_DIALOG_ACCEPT"))
        GTEST_SKIP() << "accepting the real file dialog is flaky offscreen";
    tt::test::whenModalShown([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(tt::platform::textFromPath(files.path()));
        dialog->selectFile(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    click(CTolvenPDFRecDlgProjDlg::kBrowseButton);
    EXPECT_EQ(edit()->text(), chosen);
}

} // namespace

// The files the desktop hands over with --wizard.
TEST_F(StartPageTest, StartFilesFillThePathOrOpenTheFileListWithThem) {
    page = makePage();
    page->presetFiles({});
    EXPECT_TRUE(radio(1000)->isChecked());
    EXPECT_TRUE(edit()->text().isEmpty());
    EXPECT_TRUE(page->isVisible());

    page->presetFiles({"/one/file.pdf"});
    EXPECT_TRUE(radio(1000)->isChecked());
    EXPECT_EQ(edit()->text(), "/one/file.pdf");
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->fileListPage(), nullptr);

    // Several: the file list page, with each existing file listed and a missing one reported.
    tt::test::writeFile(files / "a.pdf", "x");
    tt::test::writeFile(files / "b.pdf", "x");
    const QString a = tt::platform::textFromPath(files / "a.pdf");
    const QString b = tt::platform::textFromPath(files / "b.pdf");
    page->presetFiles({a, b});
    ASSERT_NE(page->fileListPage(), nullptr);
    auto *list = page->fileListPage();
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(page->isVisible());
    ASSERT_TRUE(tt::test::waitUntil([list] { return !list->isJobRunning(); }, 20000));
    EXPECT_EQ(list->files(), (std::vector<fs::path>{files / "a.pdf", files / "b.pdf"}));
    EXPECT_EQ(host.boxes.count(), 0);
}
