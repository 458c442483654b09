#pragma once

#include <filesystem>

namespace tt::extraction {

// What an extraction pass reports while it runs. The extraction page implements it with
// its progress bar and thumbnail list; the save run and the command line with their own.
class PassObserver {
public:
    virtual ~PassObserver() = default;
    virtual void setProgressRange(int lower, int upper) = 0;
    virtual void setProgressPosition(int position) = 0;
    // Asked before each page and each object; false ends the pass at that point.
    virtual bool keepRunning() = 0;
    // The scratch image file has just been written with the next page render or image.
    virtual void scratchImageReady(const std::filesystem::path &scratchImage) = 0;
    // The pass has ended its walk; the thumbnails may be labelled.
    virtual void labelThumbnails() = 0;
};

} // namespace tt::extraction
