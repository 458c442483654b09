// The file list page's jobs: the running state they put the page in, their worker threads
// (the add job over the chosen paths, the search job over a folder walk) and the admission of
// their candidates, one slice of UI time per call the worker sends.
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"

#include "filelist/FolderSearch.h"
#include "platform/ui/SentMessageChannel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <string>
#include <system_error>

namespace tt::filelist {

namespace {

constexpr const char *kSearchExtension = "pdf";

// How long one sent admission call may keep the UI thread before the worker sends the
// next: long enough that the round trips cost nothing, short enough that Stop and the
// repaints come through between two calls.
constexpr qint64 kSliceMilliseconds = 20;

} // namespace

void CTolvenMultiplePDFFilesDlg::enterRunningState() {
    m_listJobFlag = 1;
    m_jobActive = true;
    setControlVisible(kNextButton, false);
    setControlVisible(kStopButton, true);
    setControlVisible(kCountCaption, false);
    setControlVisible(kCountNumber, false);
    control<QLabel>(kCurrentPathLine)->clear();
    setControlVisible(kWaitLine, true);
    setControlVisible(kCurrentPathLine, true);
    setControlVisible(kProgressBar, true);
}

void CTolvenMultiplePDFFilesDlg::endJob() {
    m_listJobFlag = 0;
    auto *bar = control<QProgressBar>(kProgressBar);
    bar->setValue(bar->maximum());
    setControlVisible(kProgressBar, false);
    setControlVisible(kStopButton, false);
    setControlVisible(kWaitLine, false);
    setControlVisible(kCurrentPathLine, false);
    setControlVisible(kNextButton, true);
    refreshCountLine();
    m_jobActive = false;
}

void CTolvenMultiplePDFFilesDlg::startWorker(Job job) {
    // The previous job has run its end steps, so its worker has returned or is about to.
    joinWorker();
    const auto worker = job.kind == JobKind::Add ? &CTolvenMultiplePDFFilesDlg::add_files_thread
                                                 : &CTolvenMultiplePDFFilesDlg::search_files_thread;
    try {
        m_worker = std::thread(worker, this, std::move(job), channel());
    } catch (const std::system_error &) {
        // The process's limits gave no thread: the list stays as it was and usable.
        endJob();
        information(QStringLiteral(
            "The files cannot be looked at now: the system has no room for another thread."));
    }
}

void CTolvenMultiplePDFFilesDlg::joinWorker() {
    if (m_worker.joinable())
        m_worker.join();
}

void CTolvenMultiplePDFFilesDlg::add_files_thread(
    Job job, std::shared_ptr<tt::platform::SentMessageChannel> channel) {
    try {
        if (!admitAll(job, *channel))
            return;
    } catch (...) {
        // Ends the job, never the program; the page still goes back to idle.
    }
    runEndSteps(*channel);
}

void CTolvenMultiplePDFFilesDlg::search_files_thread(
    Job job, std::shared_ptr<tt::platform::SentMessageChannel> channel) {
    try {
        // The walk reads the list job flag before every entry, so Stop ends it at once. The
        // flag lives as long as the page, and the page waits for this thread before it goes.
        std::vector<std::string> found;
        for (const std::filesystem::path &folder : job.folders)
            FolderSearch(m_listJobFlag).search_folder(folder, kSearchExtension, found);
        job.candidates.reserve(job.candidates.size() + found.size());
        for (std::string &path : found)
            job.candidates.emplace_back(std::move(path));
        found = {};

        // A range of 0..0 would turn the bar into a busy indicator.
        const int total = std::max(static_cast<int>(job.candidates.size()), 1);
        if (!channel->sendTo<CTolvenMultiplePDFFilesDlg>([total](CTolvenMultiplePDFFilesDlg &page) {
                page.control<QProgressBar>(kProgressBar)->setRange(0, total);
            }))
            return;
        if (!admitAll(job, *channel))
            return;
    } catch (...) {
        // Ends the job, never the program; the page still goes back to idle.
    }
    runEndSteps(*channel);
}

bool CTolvenMultiplePDFFilesDlg::admitAll(Job &job, tt::platform::SentMessageChannel &channel) {
    while (job.goOn && job.next < job.candidates.size()) {
        if (!channel.sendTo<CTolvenMultiplePDFFilesDlg>(
                [&job](CTolvenMultiplePDFFilesDlg &page) { page.admitSlice(job); }))
            return false;
    }
    return true;
}

void CTolvenMultiplePDFFilesDlg::runEndSteps(tt::platform::SentMessageChannel &channel) {
    try {
        channel.sendTo<CTolvenMultiplePDFFilesDlg>(
            [](CTolvenMultiplePDFFilesDlg &page) { page.endJob(); });
    } catch (...) {
    }
}

void CTolvenMultiplePDFFilesDlg::admitSlice(Job &job) {
    // Whichever way the slice ends, an exception included, the view shows where it got to.
    struct SliceScope {
        CTolvenMultiplePDFFilesDlg &page;
        explicit SliceScope(CTolvenMultiplePDFFilesDlg &p) : page(p) { page.m_inSlice = true; }
        ~SliceScope() {
            page.m_inSlice = false;
            page.showLastAdmitted();
        }
        SliceScope(const SliceScope &) = delete;
        SliceScope &operator=(const SliceScope &) = delete;
    } scope(*this);

    QElapsedTimer slice;
    slice.start();
    while (job.next < job.candidates.size()) {
        const std::filesystem::path &path = job.candidates[job.next];
        ++job.next;
        if (!admit_path(path, job.kind, static_cast<int>(job.next), job.quietDuplicates)) {
            job.goOn = false;
            return;
        }
        if (slice.elapsed() >= kSliceMilliseconds)
            return;
    }
}

} // namespace tt::filelist
