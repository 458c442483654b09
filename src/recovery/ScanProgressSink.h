#pragma once

#include <cstdint>

namespace tt::recovery {

// Message number the raw scan's progress carries in the wizard (WM_USER + 161); the pages
// that show the scan's progress answer it under this number.
inline constexpr std::uint32_t WM_SCAN_PROGRESS = 1185;

// Receives the raw scan's progress. Called synchronously on the scanning thread: the scan
// waits until the call returns, so an implementation that touches widgets must hand the value
// over to its own thread itself.
class ScanProgressSink {
public:
    virtual ~ScanProgressSink() = default;
    // perMille runs from 0 to 1000 (the WM_SCAN_PROGRESS message's first parameter).
    virtual void scanProgress(int perMille) = 0;
};

} // namespace tt::recovery
