// Renders every page of the wizard and the about box into PNG files, walking the pages as a
// user would. scripts/screenshots.sh runs it under Xvfb:
//
//   tt_wizard_screenshots <output folder>
//
// The web page and the help viewer are never opened: the desktop opener records only.
#include "app/ui/CTolvenAboutDlg.h"
#include "app/ui/CTolvenPDFRecDlgProjApp.h"
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "extraction/WorkerSequence.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "extraction/ui/PicturePreviewWindow.h"
#include "filelist/FolderSearch.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "filelist/ui/FileListDialogs.h"
#include "platform/SingleInstanceGuard.h"
#include "platform/ui/DesktopOpener.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/QtPasswordPrompt.h"
#include "platform/ui/Resources.h"
#include "platform/ui/RunState.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"
#include "support/PausingObserver.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"
#include "support/ui/SavePageOf.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using tt::test::savePageOf;

namespace {

class NoDesktop : public tt::platform::DesktopOpener {
public:
    bool openUrl(const QUrl &) override { return true; }
    bool hasDefaultApplication(const QString &) override { return false; }
};

// The file list page's dialogs, answered by the tool.
class ChosenForYou : public tt::filelist::FileListDialogs {
public:
    QString folder;
    void openFileDialog(std::function<void(const QStringList &)> chosen) override {
        m_chosen = std::move(chosen);
    }
    bool isFileDialogOpen() const override { return bool(m_chosen); }
    void raiseFileDialog() override {}
    void closeFileDialog() override { m_chosen = nullptr; }
    QString browseFolder(QWidget *, const QString &) override { return folder; }
    void choose(const QStringList &paths) {
        auto chosen = std::move(m_chosen);
        m_chosen = nullptr;
        if (chosen)
            chosen(paths);
    }

private:
    std::function<void(const QStringList &)> m_chosen;
};

void waitForIdle(tt::filelist::CTolvenMultiplePDFFilesDlg *page) {
    while (page->isJobRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

void waitForRuns() {
    while (tt::extraction::WorkerSequence::active() > 0)
        settle();
}

bool save(QWidget *window, const QString &folder, const QString &name) {
    window->raise();
    window->activateWindow();
    settle();
    const QString file = QDir(folder).filePath(name + ".png");
    const bool saved = window->grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

// The message at the end of a save, with its "Open folder" button: a real run of the save
// page into destination, its closing message grabbed and answered with OK.
bool saveMessageWithFolderButton(tt::save::CTolvenPDFSaveFileDlg *page,
                                 const std::filesystem::path &destination, const QString &folder) {
    std::filesystem::create_directories(destination);
    page->control<QLineEdit>(tt::save::CTolvenPDFSaveFileDlg::kDestinationEdit)
        ->setText(QString::fromStdString(destination.string()));
    bool saved = false;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || answered)
            return;
        answered = true;
        saved = save(box, folder, "10-save-message");
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(200);
    page->save();
    for (int i = 0; i < 3000 && (page->isSaving() || !answered); ++i)
        settle();
    return saved;
}

// The password prompt over the extraction page, as a locked file brings it up: first asked,
// then after a wrong password, a few characters typed.
bool passwordPromptScenes(QWidget *page, const QString &folder) {
    bool ok = true;
    for (const bool wrong : {false, true}) {
        auto dialog = tt::platform::QtPasswordPrompt::makeDialog(
            {page, QStringLiteral("Annual report 2023.pdf"), wrong});
        dialog->show();
        dialog->move(page->pos() + QPoint((page->width() - dialog->width()) / 2, 200));
        if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("password")))
            field->setText(wrong ? QStringLiteral("secret") : QStringLiteral("s3cr"));
        ok &= save(dialog.get(), folder, wrong ? "8b-password-prompt-wrong" : "8-password-prompt");
    }
    return ok;
}

// A page render of the sample at full size, in its own window, fitted to it.
bool fullSizePreviewScene(tt::extraction::CTolvenPDFFilePreviewDlg *page, const QString &folder) {
    if (!page->openPreview(0))
        return false;
    auto previews = page->findChildren<tt::extraction::PicturePreviewWindow *>();
    if (previews.isEmpty())
        return false;
    auto *preview = previews.front();
    preview->resize(520, 600);
    preview->move(page->pos() + QPoint(60, 30));
    const bool ok = save(preview, folder, "9-full-size-preview");
    preview->close();
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // A name of its own, so the tool runs beside a running wizard.
    const tt::platform::SingleInstanceGuard guard("tt-wizard-screenshots");
    QApplication application(argc, argv);
    QApplication::setWindowIcon(tt::platform::Resources::applicationIcon());
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    tt::test::TempDir samples("tt-screenshots");
    const std::filesystem::path sample = samples / "Annual report 2023.pdf";
    std::filesystem::copy_file(TT_SAMPLE_PDF, sample);

    tt::platform::QtMessageBoxes boxes;
    NoDesktop desktop;
    tt::app::CTolvenPDFRecDlgProjApp app(guard, {&boxes, &desktop, {}, [] {}});
    if (!app.InitInstance())
        return 1;
    bool ok = true;

    tt::app::CTolvenPDFRecDlgProjDlg *start = app.startPage();
    start->move(120, 80);
    // The picture shows a path like a user's; Next then goes to the real sample.
    auto *path = start->control<QLineEdit>(tt::app::CTolvenPDFRecDlgProjDlg::kPathEdit);
    path->setText("/home/ada/Documents/Annual report 2023.pdf");
    ok &= save(start, folder, "1-start-page");
    path->setText(QString::fromStdString(sample.string()));

    // Single-file road. The extraction page in the middle of its run: held after the second
    // page's render, a third of the way through the pages.
    {
        tt::test::Gate gate;
        auto pipeline = tt::extraction::CTolvenPDFFilePreviewDlg::Pipeline::standard();
        pipeline.pass = [real = pipeline.pass, &gate](const std::filesystem::path &pdf,
                                                      const std::filesystem::path &scratch,
                                                      tt::extraction::PassObserver &observer,
                                                      tt::extraction::PassOptions options) {
            tt::test::PausingObserver pausing(observer, gate, 2);
            return real(pdf, scratch, pausing, options);
        };
        app.runState().selectedPdfPath = sample;
        tt::extraction::CTolvenPDFFilePreviewDlg running(*start, pipeline);
        running.create();
        running.showPage();
        while (!gate.arrived())
            settle();
        ok &= save(&running, folder, "2-extraction-page-running");
        gate.open();
        waitForRuns();
        running.hide();
    }
    // A damaged scan: no page tree, and the file ends inside its last image. The recovery
    // shows what survived of it.
    {
        using tt::test::PdfBuilder;
        PdfBuilder pdf;
        pdf.omitPageTree();
        pdf.addRgbImage(96, 64, PdfBuilder::gradient(96, 64, 3));
        pdf.addGrayImage(64, 96, PdfBuilder::gradient(64, 96, 1));
        for (const int width : {120, 80}) {
            PdfBuilder::ImageParams scan;
            scan.width = width;
            scan.height = 90;
            scan.samples = PdfBuilder::gradient(width, 90, 3);
            scan.filter = PdfBuilder::ImageParams::Filter::None;
            pdf.addImage(scan);
        }
        std::string bytes = pdf.build();
        const std::size_t lastData = bytes.find("stream\n", bytes.find("\n6 0 obj")) + 7;
        bytes.resize(lastData + 80 * 3 * 40);
        const std::filesystem::path damaged = samples / "Scan 2019 (damaged).pdf";
        tt::test::writeFile(damaged, bytes);
        app.runState().selectedPdfPath = damaged;
        tt::extraction::CTolvenPDFFilePreviewDlg recovered(*start);
        recovered.create();
        recovered.showPage();
        waitForRuns();
        ok &= save(&recovered, folder, "2b-extraction-page-recovered");
        recovered.hide();
        app.runState().selectedPdfPath = sample;
    }
    // ... and when it has ended.
    start->next();
    auto *extraction = start->extractionPage();
    waitForRuns();
    ok &= save(extraction, folder, "2-extraction-page");
    ok &= passwordPromptScenes(extraction, folder);
    ok &= fullSizePreviewScene(extraction, folder);
    extraction->next();
    ok &= save(savePageOf(extraction), folder, "3-save-page");
    ok &= saveMessageWithFolderButton(savePageOf(extraction), samples / "Pictures", folder);
    savePageOf(extraction)->back();
    extraction->back();

    // List road: the file list page with a few files in it.
    path->setText("/home/ada/Documents/Annual report 2023.pdf");
    start->control<QRadioButton>(tt::app::CTolvenPDFRecDlgProjDlg::kListRadio)->click();
    ok &= save(start, folder, "4-start-page-list-mode");
    start->next();
    auto *fileList = start->fileListPage();
    auto *dialogs = new ChosenForYou;
    fileList->setDialogs(std::unique_ptr<tt::filelist::FileListDialogs>(dialogs));

    // A search caught at a duplicate: the job waits on the message while the page shows the
    // running state. Files of a sample folder, one of them listed before the search.
    const std::filesystem::path scans = samples / "Documents" / "Scans";
    std::filesystem::create_directories(scans);
    for (int i = 410; i < 430; ++i)
        tt::test::writeFile(scans / ("invoice-0" + std::to_string(i) + ".pdf"), "%PDF-1.4\n");
    std::atomic<std::int32_t> walking{1};
    std::vector<std::string> walked;
    tt::filelist::FolderSearch(walking).search_folder(scans, "pdf", walked);
    fileList->addFiles();
    dialogs->choose({QString::fromStdString(walked.at(12))});
    waitForIdle(fileList);
    QTimer::singleShot(300, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ok &= save(fileList, folder, "5b-file-list-page-searching");
            ok &= save(box, folder, "5c-duplicate-message");
            box->button(QMessageBox::Ok)->click();
        }
    });
    dialogs->folder = QString::fromStdString(scans.string());
    fileList->searchFiles();
    waitForIdle(fileList);
    fileList->removeAll();

    // The list as a user would have it. Remove files refreshes the count line, as the end of
    // a job does.
    auto *list =
        fileList->control<QTreeWidget>(tt::filelist::CTolvenMultiplePDFFilesDlg::kFileList);
    for (const char *name : {"/home/ada/Documents/Annual report 2023.pdf",
                             "/home/ada/Documents/Annual report 2022.pdf",
                             "/home/ada/Documents/Scans/invoice-0412.pdf",
                             "/home/ada/Documents/Scans/invoice-0413.pdf",
                             "/home/ada/Documents/Scans/invoice-0414.pdf",
                             "/home/ada/Documents/Manuals/Dishwasher SMV4HVX33E user manual.pdf",
                             "/home/ada/Downloads/boarding-pass.pdf", "/tmp/removed.pdf"}) {
        auto *item = new QTreeWidgetItem(list, {QString::fromUtf8(name)});
        item->setIcon(0, tt::platform::Resources::icon(171));
    }
    list->topLevelItem(list->topLevelItemCount() - 1)->setSelected(true);
    fileList->removeFiles();
    list->topLevelItem(2)->setSelected(true);
    list->topLevelItem(3)->setSelected(true);
    ok &= save(fileList, folder, "5-file-list-page");

    // The about box and a message box, over the file list page.
    {
        tt::app::CTolvenAboutDlg about;
        about.move(fileList->pos() + QPoint(168, 118));
        about.show();
        ok &= save(&about, folder, "6-about-box");
    }
    QTimer::singleShot(300, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ok &= save(box, folder, "7-close-question");
            box->button(QMessageBox::No)->click();
        }
    });
    fileList->closeCommand();

    app.ExitInstance();
    return ok ? 0 : 1;
}
