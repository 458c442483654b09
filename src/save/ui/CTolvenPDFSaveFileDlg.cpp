#include "save/ui/CTolvenPDFSaveFileDlg.h"

#include "platform/ProcessorCores.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PageHost.h"
#include "platform/ui/PasswordPrompt.h"
#include "platform/ui/RunState.h"
#include "platform/ui/SentMessageChannel.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"
#include "save/ui/QtFolderBrowser.h"
#include "save/ui/SavePageReporter.h"
#include "save/ui/SaveSummary.h"
#include "save/ui/UnreadableReasons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

#include <system_error>

namespace tt::save {

using imaging::OutputFormat;

namespace {

constexpr const char *kWaitForRun = "Please wait while process is running....";
constexpr const char *kWaitForRunShort = "Please wait while process is running.";
constexpr const char *kStopQuestion = "Are you sure to stop the running process?";
constexpr const char *kBrowseTitle = "Select location to select file(s).";
constexpr const char *kOpenFolder = "Open folder";
// initialisePage, selectFormat and lockChoices all walk this list. A new format needs an entry
// here as well as a branch in outputFormat, or its button is neither wired, cleared nor locked.
constexpr int kRadios[] = {CTolvenPDFSaveFileDlg::kPngRadio, CTolvenPDFSaveFileDlg::kJpegRadio,
                           CTolvenPDFSaveFileDlg::kBmpRadio, CTolvenPDFSaveFileDlg::kGifRadio};
// Plays the same part for pages and images as kRadios does for the format; pictureSelection holds
// the matching branches.
constexpr int kPictureRadios[] = {CTolvenPDFSaveFileDlg::kBothRadio,
                                  CTolvenPDFSaveFileDlg::kPagesRadio,
                                  CTolvenPDFSaveFileDlg::kImagesRadio};

QString pathText(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

} // namespace

QString CTolvenPDFSaveFileDlg::noFileManagerText(const std::filesystem::path &folder) {
    return QStringLiteral("No file manager could be started to open the folder \"%1\".")
        .arg(pathText(folder));
}

CTolvenPDFSaveFileDlg::CTolvenPDFSaveFileDlg(tt::platform::Page &owningPage)
    : Page(dialogTemplate163(), owningPage), m_browser(std::make_unique<QtFolderBrowser>()) {
    runState().runningFlag = 0;
}

CTolvenPDFSaveFileDlg::~CTolvenPDFSaveFileDlg() {
    // The worker must not wait for a page that is going: close its channel first, then stop
    // the run and wait for its end. When the application is ending, a worker held in a
    // library call that no stop reaches must not hold the end: the application waits for it
    // a while (RunState::saveWorkersAlive), then ends the process without it.
    if (m_worker.joinable()) {
        channel()->close();
        runState().runningFlag = 0;
        m_runControl->request_stop();
        if (host().isClosing())
            m_worker.detach();
        else
            m_worker.join();
    }
}

// Takes ownership and destroys the browser before it. browse() uses the pointer without a test, so
// it must not be null.
void CTolvenPDFSaveFileDlg::setFolderBrowser(std::unique_ptr<FolderBrowser> browser) {
    m_browser = std::move(browser);
}

void CTolvenPDFSaveFileDlg::initialisePage() {
    onClicked(kHomeButton, [this] { home(); });
    onClicked(kBackButton, [this] { back(); });
    onClicked(kStopButton, [this] { stop(); });
    onClicked(kBrowseButton, [this] { browse(); });
    onClicked(kSaveButton, [this] { save(); });
    onClicked(kSourceFolderCheck, [this] { sourceFolderClicked(); });
    // The format and the pictures' buttons share one parent, which would make them one group
    // of their own accord. Each choice is an exclusive group instead, so that one button stays
    // selected however it is chosen: a click, the arrow keys, or an accessibility action that
    // toggles it without a click.
    const auto group = [this](const auto &radios) {
        auto *buttons = new QButtonGroup(control(radios[0])->parentWidget());
        for (int radio : radios)
            buttons->addButton(control<QRadioButton>(radio), radio);
    };
    group(kRadios);
    group(kPictureRadios);

    setControlVisible(kWaitLine, false);
    setControlVisible(kStopButton, false);
    control<QProgressBar>(kSecondProgressBar)->setValue(0);
    setControlVisible(kSecondProgressBar, false);
    setControlVisible(kSecondStatusLine, false);
    control<QProgressBar>(kFirstProgressBar)->setValue(0);
    setControlVisible(kFirstProgressBar, false);
    setControlVisible(kFirstStatusLine, false);

    const tt::platform::RunState &state = runState();
    m_selectionMode = state.selectionMode;
    m_selectedPdfPath = state.selectedPdfPath;
    selectFormat(kPngRadio);
    selectPictures(kBothRadio);
}

QString CTolvenPDFSaveFileDlg::closeRefusal() const {
    return closeWaitsForJob() ? QString::fromUtf8(kWaitForRun) : QString();
}

void CTolvenPDFSaveFileDlg::home() {
    if (isBusy()) {
        information(QString::fromUtf8(kWaitForRunShort));
        return;
    }
    tt::platform::WorkingFolder::remove_working_folder();
    goHome();
}

void CTolvenPDFSaveFileDlg::back() {
    if (isBusy()) {
        information(QString::fromUtf8(kWaitForRun));
        return;
    }
    goBackToOwner();
}

void CTolvenPDFSaveFileDlg::stop() {
    if (runState().runningFlag == 0)
        return;
    if (confirm(QString::fromUtf8(kStopQuestion))) {
        runState().runningFlag = 0;
        if (m_runControl)
            m_runControl->request_stop();
        jobStopRequested();
    }
}

void CTolvenPDFSaveFileDlg::selectFormat(int radioNumber) {
    control<QRadioButton>(radioNumber)->setChecked(true);
}

void CTolvenPDFSaveFileDlg::selectPictures(int radioNumber) {
    control<QRadioButton>(radioNumber)->setChecked(true);
}

PictureSelection CTolvenPDFSaveFileDlg::pictureSelection() const {
    if (control<QRadioButton>(kPagesRadio)->isChecked())
        return PictureSelection::Pages;
    if (control<QRadioButton>(kImagesRadio)->isChecked())
        return PictureSelection::Images;
    return PictureSelection::Both;
}

// PNG is the answer both when its own button is checked and when none is.
OutputFormat CTolvenPDFSaveFileDlg::outputFormat() const {
    if (control<QRadioButton>(kJpegRadio)->isChecked())
        return OutputFormat::Jpeg;
    if (control<QRadioButton>(kBmpRadio)->isChecked())
        return OutputFormat::Bmp;
    if (control<QRadioButton>(kGifRadio)->isChecked())
        return OutputFormat::Gif;
    return OutputFormat::Png;
}

void CTolvenPDFSaveFileDlg::sourceFolderClicked() {
    // "...." stays enabled during a run, where it answers with its message; only the
    // destination itself is locked.
    const bool besideSource = control<QCheckBox>(kSourceFolderCheck)->isChecked();
    setControlEnabled(kDestinationEdit, !isBusy() && !besideSource);
    setControlEnabled(kBrowseButton, !besideSource);
}

void CTolvenPDFSaveFileDlg::lockChoices(bool locked) {
    // The run took its destination and format when it started: while it goes, nothing on the
    // page may suggest they can still change.
    for (int radio : kRadios)
        setControlEnabled(radio, !locked);
    for (int radio : kPictureRadios)
        setControlEnabled(radio, !locked);
    setControlEnabled(kAlphaCheck, !locked);
    setControlEnabled(kUprightCheck, !locked);
    setControlEnabled(kSourceFolderCheck, !locked);
    sourceFolderClicked();
}

void CTolvenPDFSaveFileDlg::browse() {
    if (isBusy()) {
        information(QString::fromUtf8(kWaitForRunShort));
        return;
    }
    const QString chosen = m_browser->browseFolder(this, QString::fromUtf8(kBrowseTitle)).trimmed();
    std::error_code ec;
    if (chosen.isEmpty() || !std::filesystem::is_directory(chosen.toStdString(), ec))
        return;
    control<QLineEdit>(kDestinationEdit)->setText(chosen);
}

bool CTolvenPDFSaveFileDlg::offerToCreate(const std::filesystem::path &folder) {
    std::error_code ec;
    // True here means only that there is nothing to create. An empty path, a plain file or a
    // folder that cannot be looked up passes on to checkDestination, which save() calls next.
    // symlink_status does not follow links, so a link with no target counts as existing and no
    // folder is offered in its place.
    if (folder.empty() ||
        std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found)
        return true;
    if (!messageBoxes().question(this, QStringLiteral("The folder \"%1\" does not exist. Do you "
                                                      "want to create it?")
                                           .arg(pathText(folder))))
        return false;
    // create_directories also returns false, without an error, when the folder already exists, for
    // instance because it was made while the question was open. So only false together with an
    // error is a failure.
    if (!std::filesystem::create_directories(folder, ec) && ec) {
        information(QStringLiteral("The folder \"%1\" could not be created: %2.")
                        .arg(pathText(folder), QString::fromStdString(ec.message())));
        return false;
    }
    return true;
}

std::filesystem::path
CTolvenPDFSaveFileDlg::commonFolder(const std::vector<std::filesystem::path> &pdfs) {
    std::filesystem::path folder;
    for (const std::filesystem::path &pdf : pdfs) {
        const std::filesystem::path parent = pdf.parent_path();
        // Parents are compared as written, without resolving links. "/a/x.pdf" and "/a/y.pdf" give
        // "/a"; adding "/b/z.pdf" gives an empty path, and finishSave then offers no folder to
        // open.
        if (!folder.empty() && parent != folder)
            return {};
        folder = parent;
    }
    return folder;
}

// List mode asks the callback at each Save, so it gets the list as it stands then. With no
// callback or no selected path the result is empty, which save() refuses with a message.
std::vector<std::filesystem::path> CTolvenPDFSaveFileDlg::pdfsToSave() const {
    if (m_selectionMode == tt::platform::SelectionFileList)
        return m_listedFiles ? m_listedFiles() : std::vector<std::filesystem::path>{};
    if (m_selectedPdfPath.empty())
        return {};
    return {m_selectedPdfPath};
}

void CTolvenPDFSaveFileDlg::save() {
    if (isBusy()) {
        information(QString::fromUtf8(kWaitForRunShort));
        return;
    }
    SaveJob job;
    job.pdfs = pdfsToSave();
    if (job.pdfs.empty()) {
        information(QStringLiteral("There is no PDF file to save images from."));
        return;
    }
    job.besideSource = control<QCheckBox>(kSourceFolderCheck)->isChecked();
    if (!job.besideSource) {
        job.destination = control<QLineEdit>(kDestinationEdit)->text().trimmed().toStdString();
        if (!offerToCreate(job.destination))
            return;
        // Checked here as well as by the run, so that nothing starts for a bad destination.
        if (const auto usable = SaveRun::checkDestination(job.destination); !usable) {
            information(QString::fromStdString(usable.error().message));
            return;
        }
    }
    job.format = outputFormat();
    job.selection = pictureSelection();
    job.alpha = control<QCheckBox>(kAlphaCheck)->isChecked();
    job.upright = control<QCheckBox>(kUprightCheck)->isChecked();
    // A file that needs a password is asked for it on the UI thread, one prompt at a time;
    // the password that opened the file on the extraction page is tried first.
    job.passwordProvider =
        [channel = channel(), knownFile = m_knownPasswordFile, known = m_knownPassword](
            const std::filesystem::path &pdf, bool retry) -> std::optional<tt::platform::Password> {
        if (!retry && !known.empty() && pdf == knownFile)
            return known;
        std::optional<tt::platform::Password> answer;
        channel->sendTo<CTolvenPDFSaveFileDlg>([&](CTolvenPDFSaveFileDlg &page) {
            answer = page.askPassword(pdf, retry || (!known.empty() && pdf == knownFile));
        });
        return answer;
    };
    job.workers = m_workers > 0 ? m_workers : platform::processorCores();

    m_runFolder = job.besideSource ? commonFolder(job.pdfs) : job.destination;

    joinWorker();
    enterRunningState();
    // The control is made before the flag goes up, so a Stop confirmed at any moment from
    // here on reaches the run, even before its worker has begun.
    m_runControl = std::make_shared<tt::platform::RunControl>();
    runState().runningFlag = 1;
    const std::vector<std::filesystem::path> pdfs = job.pdfs;
    try {
        startWorker(std::move(job));
    } catch (const std::system_error &) {
        // The process's limits gave no thread for the run: the page says so and stays usable.
        runState().runningFlag = 0;
        --runState().saveWorkersAlive;
        SaveResult result;
        result.status = SaveResult::Status::WriteFailed;
        result.message = "Saving could not start: the system has no room for another thread.";
        for (const std::filesystem::path &pdf : pdfs) {
            save::FileOutcome outcome;
            outcome.pdf = pdf;
            result.files.push_back(std::move(outcome));
        }
        finishSave(result);
    }
}

void CTolvenPDFSaveFileDlg::startWorker(SaveJob job) {
    ++runState().saveWorkersAlive;
    m_worker = std::thread(
        // The worker holds its own share of the run's control, as a page going with the
        // application's end leaves it behind; the host's run state outlives every worker (the
        // application waits for them, or ends the process without returning).
        [job = std::move(job), channel = channel(), control = m_runControl,
         &state = runState()]() mutable {
            SavePageReporter reporter(channel);
            SaveResult result;
            try {
                EnginePictureSource source;
                result = SaveRun(std::move(job), source, *control).run(&reporter);
                tellUnreadableApart(result);
            } catch (...) {
                // Exceptions end at the worker's edge; the page still hears of the end.
                result.status = SaveResult::Status::WriteFailed;
                result.message = "Saving stopped by an unexpected error.";
            }
            state.runningFlag = 0;
            reporter.finish(result);
            // Last: once counted out, the worker touches nothing of the application's.
            --state.saveWorkersAlive;
        });
}

// The password is used only for a path equal to pdf, so pdf must be written the same way as in the
// list to be saved. save() copies the pair into its job, and a call during a run does not change
// that run.
void CTolvenPDFSaveFileDlg::setKnownPassword(const std::filesystem::path &pdf,
                                             tt::platform::Password password) {
    m_knownPasswordFile = pdf;
    m_knownPassword = std::move(password);
}

// Must run on the UI thread, since it opens a prompt owned by the page; the worker gets here
// through the channel.
std::optional<tt::platform::Password>
CTolvenPDFSaveFileDlg::askPassword(const std::filesystem::path &pdf, bool wrongBefore) {
    tt::platform::PasswordPrompt::Request request;
    request.owner = this;
    request.fileName = QString::fromStdString(pdf.filename().string());
    request.wrongBefore = wrongBefore;
    return host().passwordPrompt().ask(request);
}

// Clears both halves of the pair that setKnownPassword stored.
void CTolvenPDFSaveFileDlg::pageWindowDestroyed() {
    m_knownPassword.wipe();
    m_knownPasswordFile.clear();
}

void CTolvenPDFSaveFileDlg::joinWorker() {
    if (m_worker.joinable())
        m_worker.join();
}

void CTolvenPDFSaveFileDlg::enterRunningState() {
    jobStarted();
    lockChoices(true);
    setControlVisible(kSaveButton, false);
    setControlVisible(kStopButton, true);
    setControlVisible(kWaitLine, true);
    for (int bar : {kFirstProgressBar, kSecondProgressBar}) {
        control<QProgressBar>(bar)->setRange(0, 1);
        control<QProgressBar>(bar)->setValue(0);
        setControlVisible(bar, true);
    }
    control<QLabel>(kFirstStatusLine)->clear();
    control<QLabel>(kSecondStatusLine)->clear();
    setControlVisible(kFirstStatusLine, true);
    setControlVisible(kSecondStatusLine, true);
}

// The number shown comes from the files finished and not from the file's place in the list: 2
// finished of 5 reads "File 3 of 5", and two files started before any has finished both read "File
// 1". The minimum keeps it from passing the total.
void CTolvenPDFSaveFileDlg::showFileStarted(std::size_t finished, std::size_t total,
                                            const QString &name) {
    auto *bar = control<QProgressBar>(kFirstProgressBar);
    // The range is set before the value, since QProgressBar ignores a value outside its range.
    bar->setRange(0, static_cast<int>(total));
    bar->setValue(static_cast<int>(finished));
    // The name is filled in last, so a "%1" within a file name is not taken for a place marker.
    control<QLabel>(kFirstStatusLine)
        ->setText(QStringLiteral("File %1 of %2: %3")
                      .arg(std::min(finished + 1, total))
                      .arg(total)
                      .arg(name));
    auto *second = control<QProgressBar>(kSecondProgressBar);
    second->setRange(0, 1);
    second->setValue(0);
}

void CTolvenPDFSaveFileDlg::showFileFinished(std::size_t finished, std::size_t total) {
    auto *bar = control<QProgressBar>(kFirstProgressBar);
    bar->setRange(0, static_cast<int>(total));
    bar->setValue(static_cast<int>(finished));
}

void CTolvenPDFSaveFileDlg::showPictureRange(int lower, int upper) {
    // Keeps the range at least one step wide: 0 to 0 becomes 0 to 1, which avoids Qt's busy
    // animation.
    control<QProgressBar>(kSecondProgressBar)->setRange(lower, std::max(lower + 1, upper));
}

void CTolvenPDFSaveFileDlg::showPicturePosition(int position) {
    control<QProgressBar>(kSecondProgressBar)->setValue(position);
}

void CTolvenPDFSaveFileDlg::showPicturesWritten(int written, const QString &name) {
    control<QLabel>(kSecondStatusLine)
        ->setText(QStringLiteral("%1 written from %2")
                      .arg(SaveSummary::counted(written, "picture", "pictures"), name));
}

void CTolvenPDFSaveFileDlg::finishSave(const SaveResult &result) {
    m_lastResult = result;
    // The worker has done its work: it only waits for this to return.
    jobEnded();
    lockChoices(false);
    setControlVisible(kStopButton, false);
    setControlVisible(kWaitLine, false);
    setControlVisible(kSaveButton, true);
    setControlVisible(kSecondProgressBar, false);
    setControlVisible(kSecondStatusLine, false);
    const SaveSummary summary = SaveSummary::summarise(result);
    auto *bar = control<QProgressBar>(kFirstProgressBar);
    bar->setRange(0, summary.barMaximum);
    bar->setValue(summary.filesDone);
    control<QLabel>(kFirstStatusLine)->setText(summary.statusLine);

    tt::platform::MessageBoxes::Request request;
    request.owner = this;
    request.text = summary.message;
    request.detailsText = summary.details;
    // The pictures' folder, one click away; only when there is one folder and something in it.
    std::error_code ec;
    const bool offerFolder = result.picturesWritten > 0 && !m_runFolder.empty() &&
                             std::filesystem::is_directory(m_runFolder, ec);
    if (offerFolder)
        request.extraButtonText = QString::fromUtf8(kOpenFolder);
    if (messageBoxes().show(request).answer == tt::platform::MessageBoxes::Answer::Extra &&
        offerFolder && !host().open_folder(m_runFolder))
        information(noFileManagerText(m_runFolder));
}

} // namespace tt::save
