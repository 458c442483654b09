#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tt::save {

// What became of one PDF of a save run.
struct FileOutcome {
    enum class Status {
        NotStarted, // the run ended (Stop, a write error) before this file's turn
        Written,    // at least one picture written
        NoPictures, // finished, nothing written
        Stopped,    // cut short by Stop or by another file's write error; what was written stays
        Failed,     // the file or its destination failed; reason says why
    };
    std::filesystem::path pdf;
    Status status = Status::NotStarted;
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
    bool recoveryRan = false;
    // The recovery steps that gave pictures, in order, for example "library repair, objects
    // rebuild"; empty when none did.
    std::string recoveredBy;
    // Of the images written, those whose data ended early in the file (cut short): the rows
    // that survived, white below.
    int partialPictures = 0;
    // Failed because it needs a password that was not given (or was wrong every time).
    bool needsPassword = false;
    // Failed because a picture could not be written (full disk, I/O error): the file itself
    // may be sound, and a later run should try it again.
    bool writeFailed = false;
    // Failed because its work ran over the job's time limit and was ended there: not finished,
    // so a later run should try it again.
    bool timedOut = false;
    std::string reason;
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
};

} // namespace tt::save
