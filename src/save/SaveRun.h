#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/Result.h"
#include "platform/RunControl.h"
#include "save/FileSaver.h"
#include "save/PictureSource.h"
#include "save/SaveJob.h"
#include "save/SaveResult.h"
#include "save/SaveRunObserver.h"

namespace tt::save {

// The save run: every picture of every PDF of the job, written into the destination in the
// chosen format. Each PDF gets an extraction pass and, when that gives nothing, the recovery
// stage. Damage stays with its file (the file gives no picture, or fails with a reason, and
// the run goes on); a write failure (full disk, I/O error) ends the whole run, since every
// later picture would fail the same way.
//
// Whoever starts the run hands it the run's control; a stop requested on it (Stop, Ctrl-C)
// ends the run at its next step, keeping every picture already written. The run never clears
// a stop, so one requested before the run began is kept.
class SaveRun : private FileSaver::Host {
public:
    SaveRun(SaveJob job, PictureSource &source, const platform::RunControl &control);

    // Whether pictures can be written into the folder; if not, a sentence for the user saying
    // why (missing, not a folder, not writable).
    static platform::Result<void> checkDestination(const std::filesystem::path &folder);

    // Runs the job on job.workers threads (the calling thread alone for one) and returns when
    // every worker is done. The observer, when given, must outlive the call.
    SaveResult run(SaveRunObserver *observer = nullptr);

    // "1 GiB", "512 MiB", "1.5 GiB": a size for the user.
    static std::string sizeText(std::uint64_t bytes);
    // "2 pictures left out: each needs more memory than the bound of 1 GiB."
    static std::string tooLargeText(int count, std::uint64_t bound);

private:
    bool keepRunning() const override;
    void abortRun(const imaging::WriteResult &failure) override;
    void report(std::function<void(SaveRunObserver &)> call) override;
    // report() for a caller that already holds the observer's lock.
    void deliver(std::unique_lock<std::mutex> lock, std::function<void(SaveRunObserver &)> call);
    bool firstSighting(const imaging::PixmapView &pixmap) override;

    void workerLoop();
    FileOutcome saveFile(std::size_t index);

    SaveJob m_job;
    // Shared by the workers: what their pictures held whole take together.
    platform::MemoryBudget m_memory;
    PictureSource &m_source;
    const platform::RunControl &m_control;
    SaveRunObserver *m_observer = nullptr;

    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_finished{0};
    std::atomic<std::size_t> m_inProgress{0};
    std::atomic<bool> m_aborted{false};
    // Reports waiting for the worker that is delivering; m_reporting while one is.
    std::mutex m_observerMutex;
    std::deque<std::function<void(SaveRunObserver &)>> m_pending;
    bool m_reporting = false;
    std::mutex m_failureMutex;
    imaging::WriteResult m_failure;
    std::vector<FileOutcome> m_outcomes;
    // Digests of the pixels saved so far, for job.unique.
    std::mutex m_digestMutex;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_digests;
};

} // namespace tt::save
