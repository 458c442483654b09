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

// The state through which the pages hand the user's choice on and through which a run is
// told to stop. One instance per process (runState()); the wizard and the command line
// share it.
struct RunState {
    // 1 while an extraction or save run is in progress. Workers poll it between steps;
    // a confirmed Stop sets it to 0 from the UI thread.
    std::atomic<std::int32_t> runningFlag{0};
    // Written and read on the UI thread only.
    std::int32_t selectionMode = SelectionNone;
    std::filesystem::path selectedPdfPath;
};

RunState &runState();

} // namespace tt::platform
