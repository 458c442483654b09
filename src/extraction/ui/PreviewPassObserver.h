#pragma once

#include "extraction/PassObserver.h"

#include <chrono>
#include <memory>

namespace tt::platform {
class SentMessageChannel;
}

namespace tt::extraction {

class ThumbnailList;

// What the extraction page's worker tells its passes: progress goes to the page's bar
// through the channel, each scratch image becomes a thumbnail, the end of a pass labels
// them. A pass goes on while the running flag is set and the page is still there to see it.
//
// Positions are sent only when they move the bar by at least a thousandth of its range and
// some time has passed since the last one (or when they reach the end): a pass over
// thousands of small objects would otherwise spend its time waiting for the UI thread.
class PreviewPassObserver : public PassObserver {
public:
    PreviewPassObserver(std::shared_ptr<platform::SentMessageChannel> channel,
                        ThumbnailList &thumbnails);

    void setProgressRange(int lower, int upper) override;
    void setProgressPosition(int position) override;
    bool keepRunning() override;
    void scratchImageReady(const std::filesystem::path &scratchImage) override;
    void labelThumbnails() override;

private:
    static constexpr std::chrono::milliseconds kMinimumInterval{5};

    std::shared_ptr<platform::SentMessageChannel> m_channel;
    ThumbnailList &m_thumbnails;
    int m_lower = 0;
    int m_upper = 100;
    long long m_lastStep = -1;
    std::chrono::steady_clock::time_point m_lastSent{};
};

} // namespace tt::extraction
