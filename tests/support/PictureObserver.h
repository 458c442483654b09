#pragma once

#include "extraction/PassObserver.h"
#include "platform/RunControl.h"

#include <filesystem>

namespace tt::test {

// A pass observer for tests that look at the pictures a pass hands over and at nothing else:
// progress and thumbnails go nowhere, and the pass runs until `control` is stopped. A test
// overrides pictureReady().
class PictureObserver : public extraction::PassObserver {
public:
    platform::RunControl control;

    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    bool keepRunning() override { return !control.stop_requested(); }
    void scratchImageReady(const std::filesystem::path &) override {}
    void labelThumbnails() override {}
    bool wantsPictures() const override { return true; }
};

} // namespace tt::test
