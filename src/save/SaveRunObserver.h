#pragma once

#include <cstddef>
#include <filesystem>

#include "save/PictureRecord.h"
#include "save/SaveResult.h"

namespace tt::save {

// What a save run reports while it goes on. Calls come from the run's worker threads (from the
// thread that called SaveRun::run when there is one worker), never two at once; an observer
// that drives widgets must hand the data over to its own thread. `file` is the index of the
// PDF in the job. With several workers the calls of different files interleave.
class SaveRunObserver {
public:
    virtual ~SaveRunObserver() = default;
    // A file's turn begins; `finished` files of `total` are done.
    virtual void fileStarted(std::size_t /*file*/, const std::filesystem::path & /*pdf*/,
                             std::size_t /*finished*/, std::size_t /*total*/) {}
    virtual void fileFinished(std::size_t /*file*/, const FileOutcome & /*outcome*/,
                              std::size_t /*finished*/, std::size_t /*total*/) {}
    // The progress within a file: the extraction pass over its pages, then its objects; in the
    // recovery stage the raw scan as range 0..1000 in per mille, then the passes over the
    // rebuilt documents.
    virtual void pictureProgressRange(std::size_t /*file*/, int /*lower*/, int /*upper*/) {}
    virtual void pictureProgressPosition(std::size_t /*file*/, int /*position*/) {}
    virtual void pictureWritten(std::size_t /*file*/, const std::filesystem::path & /*path*/) {}
    // With SaveJob::recordPictures: the picture written under record.output.
    virtual void pictureRecorded(std::size_t /*file*/, const PictureRecord & /*record*/) {}
};

} // namespace tt::save
