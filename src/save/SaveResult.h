#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/PassObserver.h"

namespace tt::save {

// A page, image or inline image of a file that gave no picture, and why.
struct LeftOut {
    enum class Why {
        Damaged,     // its data or content is damaged
        Refused,     // the encoder of the chosen format refuses it
        TooLarge,    // it needs more memory than the whole bound on its own
        OutOfMemory, // an allocation failed, or the bound was taken by others at the time
    };
    extraction::ExtractedPicture::Kind kind = extraction::ExtractedPicture::Kind::Page;
    // The page number of a page or an inline image, the object number of an image.
    int number = 0;
    // An inline image's place on its page, from 1; 0 when not known.
    int inlineIndex = 0;
    Why why = Why::Damaged;
    // In our words, for the user: "its data is damaged", "it needs about 3 GiB, more than the
    // bound of 1 GiB".
    std::string reason;

    // "image 12", "page 3", "page 3, inline image 2".
    std::string name() const;
    // Only out of memory may go otherwise in another run; the rest never will.
    bool canNeverBeMade() const { return why != Why::OutOfMemory; }
};

// What became of one PDF of a save run.
//
// The rule of completeness and of the exit status, in one place (complete() and failed()):
// - A picture that can never be made (its data is damaged, the encoder refuses it, it is
//   larger than the bound on its own) is a failure of its file, yet the file is complete: a
//   later run would make the same pictures, so `--resume` skips it. The command line ends
//   with status 1 and names each such picture with its reason.
// - Out of memory, a time limit, a stop or a write error cut the file's work: the file is
//   not complete, so `--resume` does it again, and the status is 1 as well.
//
// Whoever cuts a file's work says so with cutBy() (the save run for a stop and a write error;
// the memory bound for out of memory, through a LeftOut of Why::OutOfMemory, which
// leaveOut() turns into a cut; the time limit for its own); whoever leaves a picture out
// records it with leaveOut(). Nothing else decides whether a file is complete.
struct FileOutcome {
    enum class Status {
        NotStarted, // the run ended (Stop, a write error) before this file's turn
        Written,    // at least one picture written
        NoPictures, // finished, nothing written
        Stopped,    // cut short by Stop or by another file's write error; what was written stays
        Failed,     // the file or its destination failed; reason says why
    };
    // Why the file's work did not run to its end; anything but None makes it incomplete.
    enum class Cut {
        None,
        OutOfMemory, // a picture could not be made for want of memory at the time
        TimeLimit,   // the file ran over its time limit
        Stop,        // a stop requested on the run (Stop, a signal)
        WriteError,  // a write failed (full disk, file too large, I/O error), here or in
                     // another file of the run, which ended there
    };
    std::filesystem::path pdf;
    Status status = Status::NotStarted;
    Cut cut = Cut::None;
    int picturesWritten = 0;
    // Of picturesWritten, the page renders; the rest are images.
    int pagesWritten = 0;
    // Pictures that can't be written in the chosen format (refused by the encoder).
    int picturesSkipped = 0;
    // Images left out as smaller than the least size asked for, and as repeats of pixels
    // already saved in the run.
    int tooSmall = 0;
    int duplicates = 0;
    // Pictures left out as needing more memory than the job's maxImageMemory.
    int tooLarge = 0;
    // Pages that could not be rendered and images that could not be decoded.
    int pagesFailed = 0;
    int imagesFailed = 0;
    // The pictures left out for a fault (never those too small or repeated), the first
    // kLeftOutKept of them, in the order they came; leftOutCount counts them all.
    static constexpr std::size_t kLeftOutKept = 100;
    std::vector<LeftOut> leftOut;
    int leftOutCount = 0;
    bool recoveryRan = false;
    // The recovery steps that gave pictures, in order, for example "library repair, objects
    // rebuild"; empty when none did.
    std::string recoveredBy;
    // Of the images written, those whose data ended early in the file (cut short): the rows
    // that survived, white below.
    int partialPictures = 0;
    // Of the page renders written, those of pages whose content could not be read in full (a
    // content stream missing or cut, a syntax error, a broken resource): drawn as far as it
    // could be read.
    int pagesReadInPart = 0;
    // The page tree's counts are not those of its pages (a /Count of ten billion over one
    // page): the pages it really holds were made, and this says why the count differs.
    std::string pageTreeDamage;
    // Failed because it needs a password that was not given (or was wrong every time).
    bool needsPassword = false;
    std::string reason;

    // A file that a later run with --resume may skip: its turn came and nothing cut it.
    bool complete() const;
    // A file that makes the exit status 1: it failed, was cut, or left a picture out for a
    // fault.
    bool failed() const;
    // Records a picture left out; out of memory also cuts the file's work.
    void leaveOut(LeftOut picture);
    // Records why the file's work was cut; the first cause stays.
    void cutBy(Cut why);
    // "image 12: its data is damaged; page 3: it needs about 3 GiB, more than the bound of
    // 1 GiB; and 4 more": the pictures left out, at most `shown` named. Empty for none.
    std::string leftOutText(std::size_t shown = 5) const;
};

// The whole run's answer. Files are in the order of the job, whatever the number of workers.
struct SaveResult {
    enum class Status {
        Completed,           // every file had its turn
        Stopped,             // a stop was requested on the run's control
        DestinationUnusable, // checked before the run; nothing was started
        WriteFailed,         // full disk or another write error; the run ended there
    };
    Status status = Status::Completed;
    // For DestinationUnusable and WriteFailed: a sentence for the user.
    std::string message;
    int picturesWritten = 0;
    std::vector<FileOutcome> files;
    // Workers left behind in the library after their file's time limit, still running: the
    // process must end without destroying the run (nothing may wait for them).
    int workersAbandoned = 0;

    std::vector<const FileOutcome *> withStatus(FileOutcome::Status status) const {
        std::vector<const FileOutcome *> out;
        for (const FileOutcome &f : files)
            if (f.status == status)
                out.push_back(&f);
        return out;
    }
    // The run did not complete, or a file of it failed (FileOutcome::failed).
    bool failed() const;
};

} // namespace tt::save
