#pragma once

namespace tt::platform {

// Where a run reports how far it has come: a range, then positions within it. Called on the
// run's own thread; an implementation that shows it in widgets hands it over to its thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setProgressRange(int lower, int upper) = 0;
    virtual void setProgressPosition(int position) = 0;
};

} // namespace tt::platform
