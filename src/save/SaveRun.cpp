#include "save/SaveRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "imaging/OutputFile.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "save/PictureNaming.h"

namespace tt::save {

using imaging::OutputFile;
using imaging::OutputFormat;

namespace {

std::string quoted(const std::filesystem::path &path) {
    return "\"" + path.string() + "\"";
}

std::string formatName(OutputFormat format) {
    switch (format) {
    case OutputFormat::Png:
        return "PNG";
    case OutputFormat::Jpeg:
        return "JPEG";
    case OutputFormat::Bmp:
        return "BMP";
    case OutputFormat::Gif:
        return "GIF";
    case OutputFormat::Original:
        return "PNG";
    }
    return "PNG";
}

std::string counted(int count, const char *what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// "2 pages could not be rendered and 1 image could not be decoded."
std::string failedPictures(int pages, int images) {
    std::string text;
    if (pages > 0)
        text = counted(pages, "page") + " could not be rendered";
    if (images > 0)
        text += (text.empty() ? "" : " and ") + counted(images, "image") + " could not be decoded";
    return text + " (too large for memory, or damaged).";
}

} // namespace

platform::Result<void> SaveRun::checkReadable(const std::filesystem::path &pdf) {
    const platform::Result<int> file = platform::RegularFile::open(pdf);
    if (!file)
        return file.error();
    ::close(file.value());
    return {};
}

std::string SaveRun::sizeText(std::uint64_t bytes) {
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    double value = static_cast<double>(bytes);
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value == static_cast<double>(static_cast<std::uint64_t>(value)))
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string SaveRun::tooLargeText(int count, std::uint64_t bound) {
    return counted(count, "picture") + " left out: " + (count == 1 ? "it needs" : "each needs") +
           " more memory than the bound of " + sizeText(bound) + ".";
}

SaveRun::SaveRun(SaveJob job, PictureSource &source, const platform::RunControl &control)
    : m_job(std::move(job)), m_memory(m_job.maxImageMemory), m_source(source), m_control(control) {
    m_job.memoryBudget = &m_memory;
}

platform::Result<void> SaveRun::checkDestination(const std::filesystem::path &folder) {
    if (folder.empty())
        return platform::Error{"No destination folder was chosen."};
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return platform::Error{"The destination folder " + quoted(folder) + " does not exist.",
                                   error};
        return platform::Error{"The destination folder " + quoted(folder) +
                                   " cannot be reached: " + platform::systemErrorText(error) + ".",
                               error};
    }
    if (!S_ISDIR(st.st_mode))
        return platform::Error{quoted(folder) + " is not a folder.", ENOTDIR};
    // Permission bits don't tell (root ignores them, a read-only mount overrides them): try to
    // make a file. An unnamed temporary file leaves no trace even if we die right now.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    int error = errno;
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
        // The file system has no unnamed files; a named one, removed at once, does the same.
        imaging::OutputFile probe(folder);
        if (probe.good())
            return {};
        error = probe.status().error().code;
    }
    return platform::Error{"The destination folder " + quoted(folder) +
                               " is not writable: " + platform::systemErrorText(error) + ".",
                           error};
}

bool SaveRun::firstSighting(const imaging::PixmapView &pixmap) {
    if (!m_job.unique)
        return true;
    // Two independent 64-bit digests of the size and the rows: a false match of both is far
    // less likely than a disk error.
    std::uint64_t fnv = 0xcbf29ce484222325ULL;
    std::uint64_t mixed = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char *>(&pixmap.w), sizeof pixmap.w));
    const auto mixIn = [&](std::string_view bytes) {
        for (unsigned char c : bytes)
            fnv = (fnv ^ c) * 0x100000001b3ULL;
        mixed = (mixed ^ std::hash<std::string_view>{}(bytes)) * 0x9E3779B97F4A7C15ULL + 1;
    };
    const std::int32_t shape[3] = {pixmap.w, pixmap.h, pixmap.n};
    mixIn({reinterpret_cast<const char *>(shape), sizeof shape});
    const std::size_t rowBytes = static_cast<std::size_t>(pixmap.w) * pixmap.n;
    for (std::int64_t y = 0; y < pixmap.h && pixmap.samples; ++y)
        mixIn({reinterpret_cast<const char *>(pixmap.samples + y * pixmap.stride), rowBytes});
    std::lock_guard lock(m_digestMutex);
    return m_digests.emplace(fnv, mixed).second;
}

bool SaveRun::keepRunning() const {
    return !m_control.stop_requested() && !m_aborted.load();
}

void SaveRun::abortRun(const platform::Error &failure) {
    {
        std::lock_guard lock(m_failureMutex);
        if (m_failure.ok())
            m_failure = failure;
    }
    m_aborted.store(true);
}

// An observer may wait on every call (the save page waits for its UI thread). Holding the
// lock across such a wait would keep every other worker waiting too, with nothing to gain: a
// worker that finds another delivering leaves its report in the queue and goes back to work,
// and the delivering one runs the queue to its end. Calls still come one at a time and in the
// order they were queued.
void SaveRun::report(std::function<void(SaveRunObserver &)> call) {
    deliver(std::unique_lock(m_observerMutex), std::move(call));
}

void SaveRun::deliver(std::unique_lock<std::mutex> lock,
                      std::function<void(SaveRunObserver &)> call) {
    if (!m_observer)
        return;
    m_pending.push_back(std::move(call));
    if (m_reporting)
        return;
    m_reporting = true;
    while (!m_pending.empty()) {
        const std::function<void(SaveRunObserver &)> next = std::move(m_pending.front());
        m_pending.pop_front();
        lock.unlock();
        try {
            next(*m_observer);
        } catch (...) {
            lock.lock();
            m_reporting = false;
            throw;
        }
        lock.lock();
    }
    m_reporting = false;
}

SaveResult SaveRun::run(SaveRunObserver *observer) {
    m_observer = observer;
    m_outcomes.assign(m_job.pdfs.size(), FileOutcome{});
    for (std::size_t i = 0; i < m_job.pdfs.size(); ++i)
        m_outcomes[i].pdf = m_job.pdfs[i];

    SaveResult result;
    if (!m_job.besideSource) {
        if (const platform::Result<void> usable = checkDestination(m_job.destination); !usable) {
            result.status = SaveResult::Status::DestinationUnusable;
            result.message = usable.error().message;
            result.files = std::move(m_outcomes);
            return result;
        }
    }

    m_source.configure(m_job);
    std::size_t workers = static_cast<std::size_t>(std::max(1, m_job.workers));
    workers = std::min(workers, std::max<std::size_t>(1, m_job.pdfs.size()));
    m_order = workOrder(m_job.pdfs, workers);
    if (workers == 1 && m_job.timeLimit <= 0) {
        workerLoop(nullptr);
    } else {
        // No thread is ever joined before it is known to be done: one that the time limit gave
        // up on is left where it is. The process's limits (threads, address space) may refuse
        // a thread: the run goes on with those that started, and on this thread alone (without
        // the time limit's watch) when none did.
        std::thread watchdog;
        std::unique_lock lock(m_workersMutex);
        for (std::size_t i = 0; i < workers; ++i)
            if (!startWorker())
                break;
        if (m_job.timeLimit > 0 && m_liveWorkers > 0) {
            try {
                watchdog = std::thread([this] { watchLoop(); });
            } catch (const std::system_error &) {
            }
        }
        if (m_liveWorkers == 0) {
            lock.unlock();
            workerLoop(nullptr);
            lock.lock();
        }
        m_workersChanged.wait(lock, [this] { return m_liveWorkers == 0; });
        m_watchQuit = true;
        m_workersChanged.notify_all();
        lock.unlock();
        if (watchdog.joinable())
            watchdog.join();
        lock.lock();
        for (Worker &worker : m_workers) {
            if (worker.abandoned)
                worker.thread.detach();
            else if (worker.thread.joinable())
                worker.thread.join();
        }
        result.workersAbandoned = m_abandoned;
    }
    const bool stopped = m_control.stop_requested();

    result.files = std::move(m_outcomes);
    for (const FileOutcome &f : result.files)
        result.picturesWritten += f.picturesWritten;
    if (m_aborted.load()) {
        result.status = SaveResult::Status::WriteFailed;
        result.message = "Saving stopped: " + m_failure.error().message + ".";
    } else if (stopped) {
        result.status = SaveResult::Status::Stopped;
    }
    return result;
}

std::vector<std::size_t> SaveRun::workOrder(const std::vector<std::filesystem::path> &pdfs,
                                            std::size_t workers) {
    std::vector<std::size_t> order(pdfs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (workers <= 1 || pdfs.size() <= 1)
        return order;
    // A size that can't be read sorts first: nothing is known of its work.
    constexpr std::uintmax_t kUnknown = std::numeric_limits<std::uintmax_t>::max();
    std::vector<std::uintmax_t> sizes(pdfs.size(), kUnknown);
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        struct stat st {};
        if (::stat(pdfs[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
            sizes[i] = static_cast<std::uintmax_t>(st.st_size);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    // The places the files of one stem took in that order go to them in the order given.
    std::map<std::string, std::vector<std::size_t>> placesOfStem;
    for (std::size_t place = 0; place < order.size(); ++place)
        placesOfStem[PictureNaming(pdfs[order[place]], {}).stem()].push_back(place);
    for (auto &[stem, places] : placesOfStem) {
        if (places.size() < 2)
            continue;
        std::vector<std::size_t> files;
        for (const std::size_t place : places)
            files.push_back(order[place]);
        std::sort(files.begin(), files.end());
        for (std::size_t k = 0; k < places.size(); ++k)
            order[places[k]] = files[k];
    }
    return order;
}

bool SaveRun::startWorker() {
    Worker &worker = m_workers.emplace_back();
    Worker *record = &worker;
    try {
        worker.thread = std::thread([this, record] { workerLoop(record); });
    } catch (const std::system_error &) {
        m_workers.pop_back();
        return false;
    }
    ++m_liveWorkers;
    return true;
}

std::string SaveRun::timeLimitText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "left out after %g s", seconds);
    return std::string(text) + ": its work ran over the time limit";
}

FileOutcome SaveRun::timedOutOutcome(std::size_t index, const FileOutcome *finished) const {
    FileOutcome outcome = finished ? *finished : FileOutcome{};
    outcome.pdf = m_job.pdfs[index];
    outcome.status = FileOutcome::Status::Failed;
    // The limit, not the stop it asked for, is what cut the file.
    outcome.cut = FileOutcome::Cut::TimeLimit;
    outcome.reason = timeLimitText(m_job.timeLimit);
    return outcome;
}

void SaveRun::finishFile(std::size_t index, const FileOutcome &outcome) {
    const std::size_t total = m_job.pdfs.size();
    // Each file's slot is written once, by its worker or by the watchdog; run() reads them
    // after every live worker is done.
    m_outcomes[index] = outcome;
    // Counted as the report is queued, under the queue's lock: counted outside it, two
    // workers could queue their counts in the opposite order and the progress would step
    // backwards.
    std::unique_lock lock(m_observerMutex);
    const std::size_t finished = m_finished.fetch_add(1) + 1;
    deliver(std::move(lock), [index, outcome, finished, total](SaveRunObserver &o) {
        o.fileFinished(index, outcome, finished, total);
    });
}

void SaveRun::workerLoop(Worker *worker) {
    const std::size_t total = m_job.pdfs.size();
    while (keepRunning()) {
        const std::size_t taken = m_next.fetch_add(1);
        if (taken >= total)
            break;
        const std::size_t index = m_order[taken];
        // Out of memory anywhere is the file's, never the worker's end: an exception that
        // leaves a thread ends the process.
        bool goOn = true;
        try {
            goOn = workFile(worker, index);
        } catch (const std::bad_alloc &) {
            if (worker && m_job.timeLimit > 0) {
                std::lock_guard lock(m_workersMutex);
                worker->busy = false;
                worker->control = nullptr;
                goOn = !worker->abandoned;
            }
            // Told in the slot without allocating; no report says the file is complete.
            m_outcomes[index].status = FileOutcome::Status::Failed;
            m_outcomes[index].cut = FileOutcome::Cut::OutOfMemory;
            ++m_finished;
        }
        if (!goOn)
            return;
    }
    if (worker) {
        std::lock_guard lock(m_workersMutex);
        --m_liveWorkers;
        m_workersChanged.notify_all();
    }
}

bool SaveRun::workFile(Worker *worker, std::size_t index) {
    const std::size_t total = m_job.pdfs.size();
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_job.timeLimit));
    // Out of memory anywhere is the file's, never the worker's end: a thread that ends by an
    // exception ends the process.
    try {
        std::unique_lock started(m_observerMutex);
        deliver(std::move(started),
                [this, index, finished = m_finished.load(), total](SaveRunObserver &o) {
                    o.fileStarted(index, m_job.pdfs[index], finished, total);
                });
    } catch (const std::bad_alloc &) {
        // Only the notice that the file starts is lost.
    }
    // The file's own control: the run's stop reaches it, and so does its time limit.
    platform::ChildRunControl control(m_control);
    if (worker && m_job.timeLimit > 0) {
        std::lock_guard lock(m_workersMutex);
        worker->busy = true;
        worker->file = index;
        worker->control = &control;
        worker->timedOut = false;
        worker->deadline = std::chrono::steady_clock::now() + limit;
        m_workersChanged.notify_all();
    }
    FileOutcome outcome;
    try {
        outcome = saveFile(index, control);
    } catch (const std::bad_alloc &) {
        outcome.status = FileOutcome::Status::Failed;
        outcome.cutBy(FileOutcome::Cut::OutOfMemory);
        // The words take memory too; without them the file is still cut.
        try {
            outcome.pdf = m_job.pdfs[index];
            outcome.reason = "Not enough memory to go on with this file.";
        } catch (const std::bad_alloc &) {
        }
    } catch (const std::exception &e) {
        outcome.pdf = m_job.pdfs[index];
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = std::string("Internal error: ") + e.what();
    } catch (...) {
        outcome.pdf = m_job.pdfs[index];
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = "Internal error.";
    }
    if (worker && m_job.timeLimit > 0) {
        std::lock_guard lock(m_workersMutex);
        worker->busy = false;
        worker->control = nullptr;
        // Given up on: the file was reported and another worker took this one's place.
        if (worker->abandoned)
            return false;
        if (worker->timedOut)
            outcome = timedOutOutcome(index, &outcome);
    }
    try {
        finishFile(index, outcome);
    } catch (const std::bad_alloc &) {
        // The file is cut, told in the slot without allocating; its report is lost, so no
        // record calls it complete.
        m_outcomes[index].status = FileOutcome::Status::Failed;
        m_outcomes[index].cut = FileOutcome::Cut::OutOfMemory;
    }
    return true;
}

void SaveRun::watchLoop() {
    // What a worker asked to stop may take before it is given up on: the stop ends a page in
    // the middle, so only a single decode or a stuck system call can take longer.
    constexpr auto kGrace = std::chrono::seconds(1);
    std::unique_lock lock(m_workersMutex);
    while (!m_watchQuit) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        std::vector<std::size_t> givenUp;
        for (Worker &worker : m_workers) {
            if (!worker.busy || worker.abandoned)
                continue;
            if (!worker.timedOut) {
                if (now < worker.deadline) {
                    next = std::min(next, worker.deadline);
                    continue;
                }
                worker.timedOut = true;
                worker.graceEnd = now + kGrace;
                worker.control->request_stop();
            }
            if (now < worker.graceEnd) {
                next = std::min(next, worker.graceEnd);
                continue;
            }
            worker.abandoned = true;
            ++m_abandoned;
            --m_liveWorkers;
            givenUp.push_back(worker.file);
        }
        if (!givenUp.empty()) {
            for (std::size_t i = 0; i < givenUp.size() && keepRunning(); ++i)
                startWorker();
            m_workersChanged.notify_all();
            // Reported without the lock: the observer may take its time.
            lock.unlock();
            for (const std::size_t file : givenUp)
                finishFile(file, timedOutOutcome(file, nullptr));
            lock.lock();
            continue;
        }
        if (m_watchQuit)
            break;
        if (next == std::chrono::steady_clock::time_point::max())
            m_workersChanged.wait(lock);
        else
            m_workersChanged.wait_until(lock, next);
    }
}

FileOutcome SaveRun::saveFile(std::size_t index, const platform::RunControl &control) {
    FileOutcome outcome;
    outcome.pdf = m_job.pdfs[index];
    const std::filesystem::path &pdf = outcome.pdf;

    std::filesystem::path folder = m_job.destination;
    if (m_job.besideSource) {
        folder = pdf.parent_path();
        if (folder.empty())
            folder = ".";
    }
    platform::Result<void> usable = checkReadable(pdf);
    if (usable && m_job.besideSource)
        usable = checkDestination(folder);
    if (!usable) {
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = usable.error().message;
        return outcome;
    }

    FileSaver saver(index, PictureWriter(folder, pdf, m_job.format), m_job, *this);
    saver.setStopControl(&control);
    // The threads of the run that no file needs help with this one: all of them for a single
    // file, and the batch's last file what the finished ones left. While files wait to be
    // started, every thread has a file of its own.
    const std::size_t workers = static_cast<std::size_t>(std::max(1, m_job.workers));
    const std::size_t othersInProgress = m_inProgress.fetch_add(1);
    struct Done {
        std::atomic<std::size_t> &count;
        ~Done() { --count; }
    } done{m_inProgress};
    const bool lastToStart = m_next.load() >= m_job.pdfs.size();
    saver.setPassThreads(lastToStart && othersInProgress < workers
                             ? static_cast<int>(workers - othersInProgress)
                             : 1);
    PictureSource::PassOutcome pass = m_source.extractionPass(pdf, m_job.selection, saver);
    for (bool retry = false;
         !pass.opened && pass.passwordNeeded && m_job.passwordProvider && saver.keepRunning();
         retry = true) {
        const std::optional<platform::Password> password = m_job.passwordProvider(pdf, retry);
        if (!password)
            break;
        pass = m_source.extractionPassWithPassword(pdf, m_job.selection, saver, password->text());
    }
    if (pass.outOfMemory) {
        // Not damaged: the document could not be opened or read for want of memory, and the
        // recovery would meet the same want. Another run may do it.
        throw std::bad_alloc();
    }
    if (!pass.opened && pass.passwordNeeded) {
        // Not damaged, only locked: the recovery would find the same locked objects.
        outcome.status =
            saver.keepRunning() ? FileOutcome::Status::Failed : FileOutcome::Status::Stopped;
        outcome.needsPassword = true;
        outcome.reason = kNeedsPasswordText;
        return outcome;
    }
    // Skipped page renders still show the document is readable: no need to rebuild it.
    bool passGaveSomething =
        saver.picturesSeen() > 0 || saver.tooLarge() > 0 ||
        (m_job.selection == PictureSelection::Images && pass.opened && pass.pageCount > 0);
    std::string recoveryFailure;
    // An encrypted file is no damaged one: rebuilding it from its raw objects gives nothing.
    if (!passGaveSomething && !pass.passwordNeeded && saver.keepRunning()) {
        outcome.recoveryRan = true;
        const extraction::RecoveryStage::Outcome recovered =
            m_source.recoveryStage(pdf, m_job.selection, saver, control);
        for (const auto &[gave, step] : {std::pair{recovered.libraryRepair, "library repair"},
                                         std::pair{recovered.pagesRebuild, "pages rebuild"},
                                         std::pair{recovered.objectsRebuild, "objects rebuild"}}) {
            if (!gave)
                continue;
            if (!outcome.recoveredBy.empty())
                outcome.recoveredBy += ", ";
            outcome.recoveredBy += step;
        }
        recoveryFailure = recovered.failure;
    }

    outcome.picturesWritten = saver.picturesWritten();
    outcome.pagesWritten = saver.pagesWritten();
    outcome.picturesSkipped = saver.picturesSkipped();
    outcome.tooSmall = saver.tooSmall();
    outcome.tooLarge = saver.tooLarge();
    outcome.duplicates = saver.duplicates();
    outcome.partialPictures = saver.partialWritten();
    outcome.pagesReadInPart = saver.pagesReadInPartWritten() + pass.pagesWalkedInPart;
    outcome.pagesFailed = pass.pagesFailed;
    outcome.imagesFailed = pass.imagesFailed;
    outcome.pageTreeDamage = pass.pageTreeDamage;
    outcome.leftOut = saver.faults().leftOut;
    outcome.leftOutCount = saver.faults().leftOutCount;
    outcome.cutBy(saver.faults().cut);
    const bool unmade =
        pass.pagesFailed + pass.imagesFailed > 0 ||
        std::any_of(outcome.leftOut.begin(), outcome.leftOut.end(),
                    [](const LeftOut &l) { return l.why != LeftOut::Why::Refused; });
    if (!saver.failure().ok()) {
        outcome.status = FileOutcome::Status::Failed;
        outcome.cutBy(FileOutcome::Cut::WriteError);
        outcome.reason = saver.failure().error().message;
    } else if (saver.wasCutShort()) {
        outcome.status = FileOutcome::Status::Stopped;
        outcome.cutBy(m_aborted.load() ? FileOutcome::Cut::WriteError : FileOutcome::Cut::Stop);
    } else if (outcome.picturesWritten > 0) {
        outcome.status = FileOutcome::Status::Written;
    } else if (pass.passwordNeeded) {
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = kNeedsPasswordText;
    } else if (!recoveryFailure.empty() && !pass.opened) {
        // Whether the file is damaged is not known: its recovery never ran.
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = recoveryFailure;
    } else if (outcome.tooLarge > 0 && outcome.picturesSkipped == 0) {
        // The file has pictures, but every one that could be made needs more memory than the
        // bound allows.
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = tooLargeText(outcome.tooLarge, m_job.maxImageMemory);
    } else if (unmade && outcome.picturesSkipped == 0) {
        // The file has pictures; not one of them could be made.
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = outcome.leftOut.empty()
                             ? failedPictures(pass.pagesFailed, pass.imagesFailed)
                             : "No picture could be made: " + outcome.leftOutText() + ".";
    } else if (!pass.opened && outcome.picturesSkipped == 0) {
        // Not a damaged PDF the recovery could read either: most likely no PDF at all.
        outcome.status = FileOutcome::Status::Failed;
        outcome.reason = kNotReadableText;
    } else {
        outcome.status = FileOutcome::Status::NoPictures;
        if (outcome.picturesSkipped > 0)
            outcome.reason = std::to_string(outcome.picturesSkipped) +
                             " picture(s) cannot be written as " + formatName(m_job.format) + ": " +
                             saver.lastRefusal();
        else if (outcome.tooSmall + outcome.duplicates > 0)
            outcome.reason = "Every image was left out (" + std::to_string(outcome.tooSmall) +
                             " smaller than the least size, " + std::to_string(outcome.duplicates) +
                             " already saved).";
        else
            outcome.reason = "No pictures found.";
    }
    return outcome;
}

} // namespace tt::save
