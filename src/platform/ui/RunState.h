#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace tt::platform {

// How the start page's Next chose to go on.
enum SelectionMode : std::int32_t {
    SelectionNone = 0,
    SelectionSingleFile = 1,
    SelectionFileList = 2,
};

// The state through which the wizard's pages hand the user's choice on, and by which their
// guards know that a run is in progress. The application object holds it and hands it to the
// pages as their host (PageHost::runState()); the command line has none.
struct RunState {
    // 1 while an extraction run or a save run is in progress: raised when the run begins (by
    // the extraction run's worker, by the save page's Save) and lowered when it ends; a
    // confirmed Stop lowers it at once on the UI thread, a new extraction or save page lowers
    // it when it is made, and a save page that goes during its run lowers it too. Only the
    // pages' guards read it: a run is stopped through its own RunControl, and a worker that
    // still finishes after a Stop only lowers the flag again.
    std::atomic<std::int32_t> runningFlag{0};
    // Set by the start page's Next and copied by the pages it leads to; UI thread only.
    std::int32_t selectionMode = SelectionNone;
    std::filesystem::path selectedPdfPath;
};

} // namespace tt::platform
