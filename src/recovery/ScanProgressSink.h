#pragma once

namespace tt::recovery {

// Receives the raw scan's progress. Called synchronously on the scanning thread: the scan
// waits until the call returns, so an implementation that touches widgets must hand the value
// over to its own thread itself. No window message carries it: the recovery stage passes each
// value other than 0 on to its pass observer as the position in a range of 0 to 1000, which
// the extraction page shows on its progress bar and the save page on its second one.
class ScanProgressSink {
public:
    virtual ~ScanProgressSink() = default;
    // perMille runs from 0 to 1000.
    virtual void scanProgress(int perMille) = 0;
};

} // namespace tt::recovery
