#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"

#include "extraction/WorkerSequence.h"
#include "extraction/ui/KeptFiles.h"
#include "extraction/ui/PictureDecoder.h"
#include "extraction/ui/PictureFileDialog.h"
#include "extraction/ui/PicturePreviewWindow.h"
#include "extraction/ui/PreviewPassObserver.h"
#include "platform/MemoryBudget.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PageHost.h"
#include "platform/ui/PasswordPrompt.h"
#include "platform/ui/RunState.h"
#include "platform/ui/SentMessageChannel.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <algorithm>

#include <cstdio>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace tt::extraction {

namespace {

constexpr const char *kWaitForRun = "Please wait for the running process.";
constexpr const char *kStopQuestion = "Are you sure to stop the running process?";

QString fileName(const fs::path &pdf) {
    return QString::fromStdString(pdf.filename().string());
}

} // namespace

QString CTolvenPDFFilePreviewDlg::notReadableText(const fs::path &pdf) {
    return QStringLiteral("The file \"%1\" cannot be read as a PDF (damaged beyond recovery or "
                          "not a PDF).")
        .arg(fileName(pdf));
}

QString CTolvenPDFFilePreviewDlg::needsPasswordText(const fs::path &pdf) {
    return QStringLiteral("The file \"%1\" needs a password. Without it, its images cannot be "
                          "shown.")
        .arg(fileName(pdf));
}

CTolvenPDFFilePreviewDlg::Pipeline CTolvenPDFFilePreviewDlg::Pipeline::standard() {
    Pipeline pipeline;
    pipeline.pass = [](const fs::path &pdf, const fs::path &scratchImage, PassObserver &observer,
                       PassOptions options) {
        // The page's pass holds what the command line's default bound allows, no more.
        platform::MemoryBudget budget;
        if (!options.memory)
            options.memory = &budget;
        ExtractionPass pass(observer, options);
        const bool opened = pass.extract_document(pdf, scratchImage);
        RecoveryStage::PassReport report(pass.picturesMade());
        report.opened = opened;
        report.partialPictures = pass.partialImages();
        report.images = pass.imagesMade();
        return report;
    };
    pipeline.recover = &RecoveryStage::run;
    return pipeline;
}

CTolvenPDFFilePreviewDlg::CTolvenPDFFilePreviewDlg(tt::platform::Page &owningPage,
                                                   Pipeline pipeline)
    : Page(dialogTemplate162(), owningPage), m_pipeline(std::move(pipeline)) {
    runState().runningFlag = 0;
}

CTolvenPDFFilePreviewDlg::~CTolvenPDFFilePreviewDlg() {
    if (m_run)
        m_run->control.request_stop();
}

void CTolvenPDFFilePreviewDlg::initialisePage() {
    onClicked(kBackButton, [this] { back(); });
    onClicked(kNextButton, [this] { next(); });
    onClicked(kStopButton, [this] { stop(); });

    setControlVisible(kStopButton, false);
    auto *thumbnails = control<QListWidget>(kThumbnailList);
    ThumbnailList::setUpView(*thumbnails);
    m_selectedPdfPath = runState().selectedPdfPath;
    ThumbnailList::clearView(*thumbnails);
    setControlVisible(kTotalCaption, false);
    setControlVisible(kTotalCount, false);
    setControlVisible(kRecoveredLine, false);
    setControlVisible(kPartialLine, false);
    setControlVisible(kWaitLine, false);
    control<QProgressBar>(kProgressBar)->setValue(0);
    thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(thumbnails, &QListWidget::itemDoubleClicked, this,
            [this, thumbnails](QListWidgetItem *item) { openPreview(thumbnails->row(item)); });
    thumbnails->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(thumbnails, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { showThumbnailMenu(at); });
    setControlVisible(kProgressBar, false);
    start_extraction_run();
}

void CTolvenPDFFilePreviewDlg::start_extraction_run() {
    if (m_run)
        return;
    m_workingFolder = tt::platform::WorkingFolder::working_folder_path();
    std::error_code error;
    if (fs::is_directory(m_workingFolder, error))
        tt::platform::WorkingFolder::delete_folder_contents(m_workingFolder);
    else
        m_workingFolder = tt::platform::WorkingFolder::working_folder_path();

    auto run = std::make_shared<Run>();
    run->kept = std::make_shared<KeptFiles>();
    m_kept = run->kept;
    run->channel = channel();
    run->running = &runState().runningFlag;
    run->pdf = m_selectedPdfPath;
    run->folder = m_workingFolder;
    run->pipeline = m_pipeline;
    ThumbnailList::clearView(*control<QListWidget>(kThumbnailList));
    run->thumbnails.clear_thumbnails();
    m_run = run;
    try {
        WorkerSequence::start([run] { extraction_thread(run); });
    } catch (const std::system_error &) {
        // Nothing runs: Back and Next work as after a finished run, and a later visit tries
        // again.
        m_run.reset();
        information(QStringLiteral(
            "The pictures cannot be extracted now: the system has no room for another thread."));
    }
}

int CTolvenPDFFilePreviewDlg::extraction_thread(const std::shared_ptr<Run> &run) {
    // A page that went away while this worker waited for its turn has no run to show.
    if (!run->channel->isOpen())
        return 1;
    fs::path folder = run->folder;
    if (!folder.empty() && !folder.native().ends_with('/'))
        folder += "/";
    process_pdf(run->pdf, folder, *run);
    return 1;
}

void CTolvenPDFFilePreviewDlg::process_pdf(const fs::path &pdf, const fs::path &folder, Run &run) {
    using Page = CTolvenPDFFilePreviewDlg;
    std::atomic<std::int32_t> &running = *run.running;
    PreviewPassObserver observer(run.channel, run.thumbnails, run.control);
    // The worker's own hold on the kept files; the page has its own.
    const std::shared_ptr<KeptFiles> kept = std::move(run.kept);
    Outcome outcome;
    try {
        run.thumbnails.clear_thumbnails();
        running = 1;
        run.channel->sendTo<Page>([](Page &page) { page.showRunning(); });

        const fs::path scratchImage = folder / kScratchImageName;
        observer.setDocument(pdf);
        bool opened = run.pipeline.pass(pdf, scratchImage, observer, {}).opened;

        // A file that needs a password is asked for it until it opens or the user gives up;
        // the recovery would only find the same locked objects.
        bool locked = !opened && observer.wasPasswordNeeded();
        for (bool wrongBefore = false; locked && !run.control.stop_requested();
             wrongBefore = true) {
            std::optional<tt::platform::Password> answer;
            run.channel->sendTo<Page>([&](Page &page) { answer = page.askPassword(wrongBefore); });
            if (!answer)
                break;
            observer.resetPasswordNeeded();
            PassOptions options;
            options.password = answer->text();
            opened = run.pipeline.pass(pdf, scratchImage, observer, options).opened;
            std::fill(options.password.begin(), options.password.end(), '\0');
            locked = !opened && observer.wasPasswordNeeded();
            if (opened)
                run.channel->sendTo<Page>(
                    [&](Page &page) { page.keepPassword(std::move(*answer)); });
        }

        if (locked) {
            outcome.kind = Outcome::Kind::NeedsPassword;
        } else if (run.thumbnails.imageCount() == 0) {
            // What counts is the thumbnails a rebuilt PDF gives, not the pictures its pass
            // wrote: one the list can't show (PAM) would otherwise end the recovery early.
            // A rebuilt PDF that gave thumbnails is kept for the page, so that its pictures
            // can be seen at full size. The pass over the library's repaired document reads
            // the user's own file, which stays where it is.
            const auto rebuiltPass = [&](const fs::path &rebuiltPdf, const PassOptions &options) {
                const int before = run.thumbnails.imageCount();
                const bool ownFile = rebuiltPdf == pdf;
                const fs::path keptName = kept && !ownFile ? kept->nextName() : fs::path();
                observer.setDocument(keptName.empty() ? rebuiltPdf : keptName);
                RecoveryStage::PassReport report =
                    run.pipeline.pass(rebuiltPdf, scratchImage, observer, options);
                report.pictures = run.thumbnails.imageCount() - before;
                outcome.partialPictures += std::min(report.partialPictures, report.pictures);
                if (!ownFile && report.pictures > 0 && !KeptFiles::keep(rebuiltPdf, keptName))
                    run.thumbnails.setOriginFile(before, fs::path());
                return report;
            };
            const int found = run.pipeline.recover(pdf, folder, observer, rebuiltPass, run.control);
            outcome.recovered = found > 0 || run.thumbnails.imageCount() > 0;
            if (!opened && run.thumbnails.imageCount() == 0)
                outcome.kind = Outcome::Kind::NotReadable;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): unexpected error\n");
    }

    // The end steps run however the steps above ended: a run that leaves the flag set would
    // make Back and Close refuse for good, and one that leaves its files would break the
    // promise that nothing extracted stays on disk. The folder is emptied first: once the
    // flag is down, Back lets a new page start on the same folder.
    if (run.control.stop_requested() && outcome.kind != Outcome::Kind::NeedsPassword)
        outcome.kind = Outcome::Kind::Stopped;
    std::error_code error;
    if (fs::is_directory(folder, error))
        tt::platform::WorkingFolder::delete_folder_contents(folder);
    running = 0;
    try {
        // A stopped run still shows every thumbnail it made, each with its label.
        if (run.thumbnails.label_rest(*run.channel))
            run.channel->sendTo<Page>([&](Page &page) { page.showFinished(outcome); });
    } catch (const std::exception &error) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): unexpected error\n");
    }
}

QString CTolvenPDFFilePreviewDlg::partialText(int count) {
    return count == 1
               ? QStringLiteral("1 picture is partial: the file ends inside it.")
               : QStringLiteral("%1 pictures are partial: the file ends inside them.").arg(count);
}

void CTolvenPDFFilePreviewDlg::showRunning() {
    setControlVisible(kTotalCaption, false);
    setControlVisible(kPartialLine, false);
    setControlVisible(kTotalCount, false);
    setControlVisible(kProgressBar, true);
    setControlVisible(kWaitLine, true);
    setControlVisible(kNextButton, false);
    setControlVisible(kStopButton, true);
}

void CTolvenPDFFilePreviewDlg::setProgressRange(int lower, int upper) {
    // An empty range would turn the bar into a busy indicator.
    control<QProgressBar>(kProgressBar)->setRange(lower, upper > lower ? upper : lower + 1);
}

void CTolvenPDFFilePreviewDlg::setProgressPosition(int position) {
    control<QProgressBar>(kProgressBar)->setValue(position);
}

void CTolvenPDFFilePreviewDlg::showFinished(const Outcome &outcome) {
    setControlVisible(kProgressBar, false);
    setControlVisible(kWaitLine, false);
    setControlVisible(kStopButton, false);
    setControlVisible(kNextButton, true);
    const int count = control<QListWidget>(kThumbnailList)->count();
    if (count >= 1) {
        control<QLabel>(kTotalCount)->setText(QString::asprintf("%d", count));
        setControlVisible(kTotalCaption, true);
        setControlVisible(kTotalCount, true);
        setControlVisible(kRecoveredLine, outcome.recovered);
        if (outcome.recovered && outcome.partialPictures > 0) {
            control<QLabel>(kPartialLine)->setText(partialText(outcome.partialPictures));
            setControlVisible(kPartialLine, true);
        }
    }
    // Last: the notice's own event loop may see the page go.
    switch (outcome.kind) {
    case Outcome::Kind::Finished:
        if (count == 0)
            information(QString::fromUtf8(kNoImagesFound));
        break;
    case Outcome::Kind::NotReadable:
        information(notReadableText(m_selectedPdfPath));
        break;
    case Outcome::Kind::NeedsPassword:
        information(needsPasswordText(m_selectedPdfPath));
        break;
    case Outcome::Kind::Stopped:
        information(QString::fromUtf8(count >= 1 ? kStoppedWithImages : kStoppedEmpty));
        break;
    }
}

std::optional<tt::platform::Password> CTolvenPDFFilePreviewDlg::askPassword(bool wrongBefore) {
    tt::platform::PasswordPrompt::Request request;
    request.owner = this;
    request.fileName = fileName(m_selectedPdfPath);
    request.wrongBefore = wrongBefore;
    return host().passwordPrompt().ask(request);
}

void CTolvenPDFFilePreviewDlg::setPictureFileDialog(std::unique_ptr<PictureFileDialog> dialog) {
    m_fileDialog = std::move(dialog);
}

QImage CTolvenPDFFilePreviewDlg::decodeRow(int row) {
    auto *view = control<QListWidget>(kThumbnailList);
    const QListWidgetItem *item = view ? view->item(row) : nullptr;
    if (!item)
        return {};
    const ThumbnailList::Origin origin = ThumbnailList::originOf(*item);
    QImage picture;
    if (!origin.pdf.empty()) {
        // A large page takes a moment to render.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        picture = PictureDecoder::decode(origin, m_password.text());
        QApplication::restoreOverrideCursor();
    }
    if (picture.isNull())
        information(QStringLiteral("This picture cannot be shown at full size: it can no longer "
                                   "be read from its file."));
    return picture;
}

bool CTolvenPDFFilePreviewDlg::openPreview(int row) {
    QImage picture = decodeRow(row);
    if (picture.isNull())
        return false;
    if (!m_fileDialog)
        m_fileDialog = std::make_unique<QtPictureFileDialog>();
    auto *window = new PicturePreviewWindow(std::move(picture),
                                            control<QListWidget>(kThumbnailList)->item(row)->text(),
                                            this, *m_fileDialog, messageBoxes());
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

bool CTolvenPDFFilePreviewDlg::savePictureAs(int row) {
    const QImage picture = decodeRow(row);
    if (picture.isNull())
        return false;
    if (!m_fileDialog)
        m_fileDialog = std::make_unique<QtPictureFileDialog>();
    PicturePreviewWindow::saveAs(picture, control<QListWidget>(kThumbnailList)->item(row)->text(),
                                 this, *m_fileDialog, messageBoxes());
    return true;
}

bool CTolvenPDFFilePreviewDlg::copyPicture(int row) {
    const QImage picture = decodeRow(row);
    if (picture.isNull())
        return false;
    PicturePreviewWindow::copy(picture);
    return true;
}

void CTolvenPDFFilePreviewDlg::showThumbnailMenu(const QPoint &at) {
    auto *view = control<QListWidget>(kThumbnailList);
    QListWidgetItem *item = view->itemAt(at);
    if (!item)
        return;
    const int row = view->row(item);
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(PicturePreviewWindow::kSaveAs), this,
                   [this, row] { savePictureAs(row); });
    menu.addAction(QString::fromUtf8(PicturePreviewWindow::kCopy), this,
                   [this, row] { copyPicture(row); });
    menu.exec(view->viewport()->mapToGlobal(at));
}

void CTolvenPDFFilePreviewDlg::pageWindowDestroyed() {
    m_password.wipe();
    m_kept.reset();
}

QString CTolvenPDFFilePreviewDlg::closeRefusal() const {
    return runState().runningFlag != 0 ? QString::fromUtf8(kWaitForRun) : QString();
}

void CTolvenPDFFilePreviewDlg::back() {
    if (runState().runningFlag != 0) {
        information(QString::fromUtf8(kWaitForRun));
        return;
    }
    goBackToOwner();
}

void CTolvenPDFFilePreviewDlg::next() {
    if (!m_nextPageFactory)
        return;
    m_nextPage.reset();
    m_nextPage = m_nextPageFactory(*this);
    m_nextPage->create();
    m_nextPage->showPage();
    hide();
}

void CTolvenPDFFilePreviewDlg::stop() {
    if (runState().runningFlag == 0)
        return;
    if (confirm(QString::fromUtf8(kStopQuestion))) {
        runState().runningFlag = 0;
        if (m_run)
            m_run->control.request_stop();
    }
}

} // namespace tt::extraction
