#pragma once

#include <filesystem>
#include <functional>

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

class PassObserver;

// The recovery steps of a file's pipeline, run when the extraction pass over the file itself
// gave no picture: the raw scan, the rebuild from page objects and a pass over its PDF, then,
// when that gave nothing either, the rebuild without page objects and a pass over that PDF.
// Each rebuilt PDF lives in the working folder only until its pass is over. The extraction
// page, the save run and the command line all go through here, so a damaged file gives the
// same pictures whichever way it is opened.
class RecoveryStage {
public:
    // Runs one extraction pass over a rebuilt PDF and returns the number of pictures it kept.
    // renderPages is false for the PDF of the rebuild without page objects: its page tree
    // holds no page of the source, only a placeholder kid that the library would render as
    // an empty page, which is no picture of the file.
    using Pass = std::function<int(const std::filesystem::path &rebuiltPdf, bool renderPages)>;

    // The observer's progress goes to 0..1000 for the scan, follows it and stands at 1000
    // after a successful scan; the passes then set their own ranges. Every step, the raw scan
    // included, checks the run's control first, so a Stop skips what has not begun. Returns
    // the number of pictures the recovery passes kept.
    static int run(const std::filesystem::path &pdf, const std::filesystem::path &workingFolder,
                   PassObserver &observer, const Pass &pass, const platform::RunControl &control);
};

} // namespace tt::extraction
