#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "extraction/PassObserver.h"
#include "platform/RunControl.h"
#include "save/PictureWriter.h"
#include "save/SaveJob.h"
#include "save/SaveResult.h"
#include "save/SaveRunObserver.h"

namespace tt::save {

// The pass observer of one PDF in a save run: writes every picture it is handed and forwards
// the progress. Lives on the worker thread that works on the file.
class FileSaver : public extraction::PassObserver {
public:
    // What the run lends every file.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool keepRunning() const = 0;
        // A write failure: the whole run ends at its next step.
        virtual void abortRun(const platform::Error &failure) = 0;
        // Runs the call on the run's observer, if any, one at a time and in the order given.
        // The call may run later, on another worker: it holds copies, not references.
        virtual void report(std::function<void(SaveRunObserver &)> call) = 0;
        // True the first time the run meets these pixels (with job.unique; always true
        // without).
        virtual bool firstSighting(const imaging::PixmapView &pixmap) = 0;
    };

    FileSaver(std::size_t file, PictureWriter writer, const SaveJob &job, Host &host);

    void setProgressRange(int lower, int upper) override;
    void setProgressPosition(int position) override;
    bool keepRunning() override;
    const platform::RunControl *stopControl() const override { return m_stop; }
    void scratchImageReady(const std::filesystem::path &) override {}
    void labelThumbnails() override {}
    bool wantsPictures() const override { return true; }
    bool pictureReady(const extraction::ExtractedPicture &picture) override;
    void pictureTooLarge(extraction::ExtractedPicture::Kind kind, int number,
                         std::uint64_t bytes) override;
    void pictureFailed(extraction::ExtractedPicture::Kind kind, int number, int inlineIndex,
                       extraction::PictureFault fault) override;

    int passThreads() const override { return m_threads; }
    std::shared_ptr<extraction::PreparedPicture>
    preparePicture(const extraction::ExtractedPicture &picture) override;

    // Threads the file's pass may use; 1 unless set.
    void setPassThreads(int threads) { m_threads = threads; }
    // The control of this file's work: its stop ends the page in progress in the middle, and
    // nothing more is written for the file. Not owned; null for none.
    void setStopControl(const platform::RunControl *stop) { m_stop = stop; }

    // Pictures handed over, of any kind, written or not.
    int picturesSeen() const { return m_seen; }
    int picturesWritten() const { return m_written; }
    int pagesWritten() const { return m_pagesWritten; }
    int picturesSkipped() const { return m_skipped; }
    // Images left out as smaller than the job's least size, and as repeats of pixels already
    // saved.
    int tooSmall() const { return m_tooSmall; }
    int duplicates() const { return m_duplicates; }
    // Pictures left out as needing more memory than the run's budget.
    int tooLarge() const { return m_tooLarge; }
    // Of the pictures written, those the engine marked as partial.
    int partialWritten() const { return m_partialWritten; }
    // Of the page renders written, those whose page could not be read in full.
    int pagesReadInPartWritten() const { return m_pagesReadInPart; }
    const std::string &lastRefusal() const { return m_lastRefusal; }
    // The write failure, once one came; nothing more is written for this file after it.
    const platform::Result<void> &failure() const { return m_failure; }
    // True once keepRunning() has said no, or the file's stop came: the file's work was cut
    // short.
    bool wasCutShort() const { return m_cutShort.load() || (m_stop && m_stop->stop_requested()); }
    // The pictures left out for a fault (FileOutcome::leftOut, leftOutCount) and the cut that
    // out of memory makes; the other fields are not used.
    const FileOutcome &faults() const { return m_faults; }

private:
    // Pictures of a kind the job does not save, and images below its least size.
    bool leftOut(const extraction::ExtractedPicture &picture) const;
    // An image that goes out turned upright (held whole by then).
    bool turnsUpright(const extraction::ExtractedPicture &picture) const;

    std::size_t m_file;
    PictureWriter m_writer;
    PictureSelection m_selection;
    int m_minWidth;
    int m_minHeight;
    Host &m_host;
    bool m_record = false;
    std::function<bool(std::size_t, const PictureRecord &, NameStep)> m_claim;
    // keepRunning() may be asked on any thread of the pass while a picture is written on
    // another: it reads and sets these alone.
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_cutShort{false};
    const platform::RunControl *m_stop = nullptr;
    int m_threads = 1;
    int m_seen = 0;
    int m_written = 0;
    int m_pagesWritten = 0;
    int m_skipped = 0;
    int m_tooSmall = 0;
    int m_duplicates = 0;
    int m_tooLarge = 0;
    bool m_unique = false;
    bool m_upright = false;
    imaging::OutputFormat m_format;
    platform::MemoryBudget *m_memory = nullptr;
    int m_partialWritten = 0;
    int m_pagesReadInPart = 0;
    std::string m_lastRefusal;
    platform::Result<void> m_failure;
    FileOutcome m_faults;
};

} // namespace tt::save
