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
    // it when it is made, and a save page that goes during its run lowers it too. Only Stop's
    // guard reads it: the pages' other guards read their page's busy state (Page::isBusy),
    // which stays true until the worker has ended. A run is stopped through its own
    // RunControl, and a worker that still finishes after a Stop only lowers the flag again.
    std::atomic<std::int32_t> runningFlag{0};
    // Save runs' workers that have not ended yet, the stopped ones included: a page going
    // with the application's end leaves its worker to it, and the application waits for
    // them (for a while) before it tears the libraries down.
    std::atomic<std::int32_t> saveWorkersAlive{0};
    // Set by the start page's Next and copied by the pages it leads to; UI thread only.
    std::int32_t selectionMode = SelectionNone;
    std::filesystem::path selectedPdfPath;
};

} // namespace tt::platform
