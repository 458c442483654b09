/*
 * Drives the page that extracts the pictures of one PDF and shows them as thumbnails. Initialising
 * the page wires its controls and starts a run: a shared Run record is filled on the UI thread and
 * handed to a worker, which holds it on its own. The worker's calls back move the controls from
 * running to finished, and the last of them ends the busy state that Back and Close look at.
 * Stopping is only a request through the Run's control. Afterwards a thumbnail's row leads back to
 * its source file, from which the picture is decoded again for viewing, saving or copying.
 */
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"

#include "extraction/WorkerSequence.h"
#include "extraction/ui/KeptFiles.h"
#include "extraction/ui/PictureDecoder.h"
#include "extraction/ui/PictureFileDialog.h"
#include "extraction/ui/PicturePreviewWindow.h"
#include "platform/PdfFileCheck.h"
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
    return QString::fromStdString(
        tt::platform::PdfFileCheck::unreadableText(pdf, pdf.filename().string()));
}

QString CTolvenPDFFilePreviewDlg::needsPasswordText(const fs::path &pdf) {
    return QStringLiteral("The file \"%1\" needs a password. Without it, its images cannot be "
                          "shown.")
        .arg(fileName(pdf));
}

CTolvenPDFFilePreviewDlg::CTolvenPDFFilePreviewDlg(tt::platform::Page &owningPage,
                                                   Pipeline pipeline)
    : Page(dialogTemplate162(), owningPage), m_pipeline(std::move(pipeline)) {
    // Cleared before any run starts, so stop() does nothing until the flag is raised.
    runState().runningFlag = 0;
}

// Asks the worker to stop but does not wait for it. The worker's own share of the Run keeps the
// control and the paths alive after the page is gone.
CTolvenPDFFilePreviewDlg::~CTolvenPDFFilePreviewDlg() {
    if (m_run)
        m_run->control.request_stop();
}

// Every result line starts hidden and is shown by showFinished when it has something to say. The
// run is started last, once the list, the selected path and the connections it relies on are in
// place.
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
    setControlVisible(kReadInPartLine, false);
    // Against the list's right edge, so that it stays clear of the recovered line however wide
    // the font draws both.
    control<QLabel>(kReadInPartLine)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setControlVisible(kWaitLine, false);
    control<QProgressBar>(kProgressBar)->setValue(0);
    thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    // The item is turned into its row at the moment of the click, since the preview, save and copy
    // commands all work by row.
    connect(thumbnails, &QListWidget::itemDoubleClicked, this,
            [this, thumbnails](QListWidgetItem *item) { openPreview(thumbnails->row(item)); });
    thumbnails->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(thumbnails, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { showThumbnailMenu(at); });
    setControlVisible(kProgressBar, false);
    start_extraction_run();
}

// Fills the whole Run before the worker gets it, because the worker reads its data from there and
// not from the page. m_run stays set after the run ends, so a second call on the same page returns
// at once; only a failed thread start clears it.
void CTolvenPDFFilePreviewDlg::start_extraction_run() {
    if (m_run)
        return;
    m_workingFolder = tt::platform::WorkingFolder::working_folder_path();
    std::error_code error;
    // With the error_code overload a failed lookup counts as no directory instead of throwing.
    if (fs::is_directory(m_workingFolder, error))
        tt::platform::WorkingFolder::delete_folder_contents(m_workingFolder);
    else
        m_workingFolder = tt::platform::WorkingFolder::working_folder_path();

    auto run = std::make_shared<Run>();
    run->kept = std::make_shared<KeptFiles>();
    // The page and the Run share the kept files, so they last as long as either still holds them.
    m_kept = run->kept;
    run->channel = channel();
    // A plain pointer into the host's run state, which has to outlive the worker.
    run->running = &runState().runningFlag;
    run->pdf = m_selectedPdfPath;
    run->folder = m_workingFolder;
    run->pipeline = m_pipeline;
    ThumbnailList::clearView(*control<QListWidget>(kThumbnailList));
    run->thumbnails.clear_thumbnails();
    m_run = run;
    // Busy from here, while the worker may still wait for its turn, until its end steps
    // have run (showFinished).
    jobStarted();
    try {
        // The lambda copies the shared pointer, and that copy is the worker's hold on the Run. It
        // captures no page pointer, so the page may be deleted while the worker waits for its
        // turn.
        WorkerSequence::start([run] { extraction_thread(run); });
    } catch (const std::system_error &) {
        // Nothing runs: Back and Next work as after a finished run, and a later visit tries
        // again.
        m_run.reset();
        jobEnded();
        information(QStringLiteral(
            "The pictures cannot be extracted now: the system has no room for another thread."));
    }
}

QString CTolvenPDFFilePreviewDlg::partialText(int count) {
    return count == 1
               ? QStringLiteral("1 picture is partial: its data ends early.")
               : QStringLiteral("%1 pictures are partial: their data ends early.").arg(count);
}

QString CTolvenPDFFilePreviewDlg::readInPartText(int count) {
    return count == 1 ? QStringLiteral("1 page could not be read in full")
                      : QStringLiteral("%1 pages could not be read in full").arg(count);
}

// The counterpart of showFinished: Stop takes the place of Next while the run goes, and the result
// lines are hidden until there is a result.
void CTolvenPDFFilePreviewDlg::showRunning() {
    setControlVisible(kTotalCaption, false);
    setControlVisible(kPartialLine, false);
    setControlVisible(kReadInPartLine, false);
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

// The total comes from the rows in the list, not from the outcome, so it matches what the user
// sees. With three rows, kind Finished and partialPictures 1, the page shows the count 3 and the
// line "1 picture is partial: its data ends early.", and no message box opens. With no rows and
// the same kind, the count stays hidden and the user is told that no images were found.
void CTolvenPDFFilePreviewDlg::showFinished(const Outcome &outcome) {
    // Sent after the worker's end steps: it only waits for this to return.
    jobEnded();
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
        if (outcome.partialPictures > 0) {
            control<QLabel>(kPartialLine)->setText(partialText(outcome.partialPictures));
            setControlVisible(kPartialLine, true);
        }
    }
    if (outcome.pagesReadInPart > 0) {
        control<QLabel>(kReadInPartLine)->setText(readInPartText(outcome.pagesReadInPart));
        setControlVisible(kReadInPartLine, true);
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
        // A stopped run always gets a notice; the row count only picks the wording.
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

// Returns a null image on failure, which the callers test before they do anything else. A row
// without an item gives one silently; a thumbnail without a source path, or one whose decoding
// fails, gives one after a message to the user.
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
        // The password kept from the run is passed along, so an encrypted source can be read again
        // without a new prompt.
        picture = PictureDecoder::decode(origin, m_password.text());
        // Qt keeps override cursors on a stack, so each one set needs exactly one restore.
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
    // Made on first use, and only when setPictureFileDialog has not supplied one already. The page
    // owns it and lends it by reference to the window and to saveAs.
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

// True means that the picture was decoded and handed to saveAs, not that a file was written: the
// result of the dialog is not looked at.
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
    // The position is in the viewport's coordinates, which itemAt expects and which the mapping to
    // the screen below starts from. A click on empty space finds no item and opens no menu.
    QListWidgetItem *item = view->itemAt(at);
    if (!item)
        return;
    const int row = view->row(item);
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(PicturePreviewWindow::kSaveAs), this,
                   [this, row] { savePictureAs(row); });
    menu.addAction(QString::fromUtf8(PicturePreviewWindow::kCopy), this,
                   [this, row] { copyPicture(row); });
    // Blocks until the menu closes, so the menu can live on the stack; the actions capture the row
    // by value.
    menu.exec(view->viewport()->mapToGlobal(at));
}

// Wipes the password and gives up the page's own share of the kept files. A Run that still exists
// holds its share, so a worker that is finishing can go on using them.
void CTolvenPDFFilePreviewDlg::pageWindowDestroyed() {
    m_password.wipe();
    m_kept.reset();
}

// An empty string when closing need not wait for the job.
QString CTolvenPDFFilePreviewDlg::closeRefusal() const {
    return closeWaitsForJob() ? QString::fromUtf8(kWaitForRun) : QString();
}

void CTolvenPDFFilePreviewDlg::back() {
    if (isBusy()) {
        information(QString::fromUtf8(kWaitForRun));
        return;
    }
    goBackToOwner();
}

void CTolvenPDFFilePreviewDlg::next() {
    if (!m_nextPageFactory)
        return;
    // The earlier next page is destroyed before the factory builds another, so the two never exist
    // together. This page hides only after the new one is shown, and stays alive as its owner.
    m_nextPage.reset();
    m_nextPage = m_nextPageFactory(*this);
    m_nextPage->create();
    m_nextPage->showPage();
    hide();
}

void CTolvenPDFFilePreviewDlg::stop() {
    if (runState().runningFlag == 0)
        return;
    // The run goes on while the question is open, as nothing is requested before a yes. Clearing
    // the flag then makes a further stop() return without asking, while the request on the Run's
    // control is what reaches the worker.
    if (confirm(QString::fromUtf8(kStopQuestion))) {
        runState().runningFlag = 0;
        if (m_run)
            m_run->control.request_stop();
        jobStopRequested();
    }
}

} // namespace tt::extraction
