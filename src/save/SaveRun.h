#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    // Whether pdf is a regular file that can be opened for reading; if not, a sentence naming
    // it ("Cannot open "a.pdf": No such file or directory"). A named pipe or a device is
    // refused here, before anything could block on it.
    static platform::Result<void> checkReadable(const std::filesystem::path &pdf);
    // What a file that neither the library nor the recovery could read comes to.
    static constexpr const char *kNotReadableText =
        "Cannot be read as a PDF (damaged beyond recovery or not a PDF).";
    // What a locked file that no password opened comes to.
    static constexpr const char *kNeedsPasswordText =
        "The file needs a password: it is encrypted and cannot be opened without one.";

    // Runs the job on job.workers threads (the calling thread alone for one, unless there is a
    // time limit) and returns when every worker is done. The observer, when given, must outlive
    // the call.
    //
    // With job.timeLimit, a file whose work runs over it is asked to stop; the stop ends even a
    // page in the middle, and the file is reported "left out after N s" (failed, not finished).
    // A worker that has still not come back a second later is abandoned: its file is reported
    // the same way, a new worker takes its place, and the result counts it
    // (workersAbandoned). Such a worker may still run and touch the run, so whoever made the run
    // must then end the process without destroying it.
    SaveResult run(SaveRunObserver *observer = nullptr);

    // "left out after 2 s: its work ran over the time limit"
    static std::string timeLimitText(double seconds);

    // The order in which workers take up the files, as indices into pdfs. With one worker,
    // the order given. With several, the largest files first: a long file started last would
    // leave the other threads idle while it ends. Files whose size can't be read (a pipe, a
    // missing file) go first, in the order given. Files of the same stem keep their order
    // among themselves, since a name is taken by whichever comes first: their pictures take
    // the names the order given would give them.
    static std::vector<std::size_t> workOrder(const std::vector<std::filesystem::path> &pdfs,
                                              std::size_t workers);

    // "1 GiB", "512 MiB", "1.5 GiB": a size for the user.
    static std::string sizeText(std::uint64_t bytes);
    // "2 pictures left out: each needs more memory than the bound of 1 GiB."
    static std::string tooLargeText(int count, std::uint64_t bound);

private:
    bool keepRunning() const override;
    void abortRun(const platform::Error &failure) override;
    void report(std::function<void(SaveRunObserver &)> call) override;
    // report() for a caller that already holds the observer's lock.
    void deliver(std::unique_lock<std::mutex> lock, std::function<void(SaveRunObserver &)> call);
    bool firstSighting(const imaging::PixmapView &pixmap) override;

    // What the watchdog knows of one worker thread.
    struct Worker {
        std::thread thread;
        bool busy = false;
        std::size_t file = 0;
        platform::RunControl *control = nullptr;
        std::chrono::steady_clock::time_point deadline;
        std::chrono::steady_clock::time_point graceEnd;
        bool timedOut = false;
        bool abandoned = false;
    };

    // worker: its record, or null for the calling thread of a run on one thread.
    void workerLoop(Worker *worker);
    // One file of workerLoop; false when the worker was given up on and must end.
    bool workFile(Worker *worker, std::size_t index);
    FileOutcome saveFile(std::size_t index, const platform::RunControl &control);
    // Starts a worker thread; false when none could be started. Called with m_workersMutex held.
    bool startWorker();
    void watchLoop();
    FileOutcome timedOutOutcome(std::size_t index, const FileOutcome *finished) const;
    // Reports file index finished with outcome and counts it.
    void finishFile(std::size_t index, const FileOutcome &outcome);

    SaveJob m_job;
    // Shared by the workers: what their pictures held whole take together.
    platform::MemoryBudget m_memory;
    PictureSource &m_source;
    const platform::RunControl &m_control;
    SaveRunObserver *m_observer = nullptr;

    // Indices of m_job.pdfs in the order workers take them up; m_next counts those taken.
    std::vector<std::size_t> m_order;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_finished{0};
    std::atomic<std::size_t> m_inProgress{0};
    std::atomic<bool> m_aborted{false};
    // Reports waiting for the worker that is delivering; m_reporting while one is.
    std::mutex m_observerMutex;
    std::deque<std::function<void(SaveRunObserver &)>> m_pending;
    bool m_reporting = false;
    // The workers and the watchdog of a run with several threads or a time limit.
    std::mutex m_workersMutex;
    std::condition_variable m_workersChanged;
    std::list<Worker> m_workers;
    int m_liveWorkers = 0;
    int m_abandoned = 0;
    bool m_watchQuit = false;
    std::mutex m_failureMutex;
    platform::Result<void> m_failure;
    std::vector<FileOutcome> m_outcomes;
    // Digests of the pixels saved so far, for job.unique.
    std::mutex m_digestMutex;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_digests;
};

} // namespace tt::save
