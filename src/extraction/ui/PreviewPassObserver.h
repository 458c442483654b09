#pragma once

#include "extraction/PassObserver.h"

#include <chrono>
#include <memory>

namespace tt::platform {
class RunControl;
class SentMessageChannel;
} // namespace tt::platform

namespace tt::extraction {

class ThumbnailList;

// What the extraction page's worker tells its passes: progress goes to the page's bar
// through the channel, each scratch image becomes a thumbnail, the end of a pass labels
// them. A pass goes on until the run's control is stopped or the page is no longer there to
// see it.
//
// Each call to the page costs the worker a wait for the UI thread, and a pass over thousands
// of small objects moves its bar thousands of times. So a new range is sent at once (there
// are a few per pass), and so is a position that fills the bar; other positions at most once
// per interval, each carrying the range with it. A position that comes sooner is left out:
// in a fast loop the next one follows at once, and a slow step (a large page) is always
// shown, since its update comes after a long pause.
class PreviewPassObserver : public PassObserver {
public:
    static constexpr std::chrono::milliseconds kProgressInterval{15};

    PreviewPassObserver(std::shared_ptr<platform::SentMessageChannel> channel,
                        ThumbnailList &thumbnails, const platform::RunControl &control);

    void setProgressRange(int lower, int upper) override;
    void setProgressPosition(int position) override;
    bool keepRunning() override;
    // Stop ends the page being drawn too.
    const platform::RunControl *stopControl() const override { return &m_control; }
    void scratchImageReady(const std::filesystem::path &scratchImage) override;
    void labelThumbnails() override;
    void scratchPictureReady(const std::filesystem::path &scratchImage, ExtractedPicture::Kind kind,
                             int number) override;
    void passwordNeeded() override { m_passwordNeeded = true; }

    // The file that the pictures of the next pass are found in again for a full-size view.
    void setDocument(const std::filesystem::path &pdf) { m_document = pdf; }
    // A pass since the last reset failed for want of the right password.
    bool wasPasswordNeeded() const { return m_passwordNeeded; }
    void resetPasswordNeeded() { m_passwordNeeded = false; }

private:
    void sendProgress();

    std::shared_ptr<platform::SentMessageChannel> m_channel;
    ThumbnailList &m_thumbnails;
    const platform::RunControl &m_control;
    std::filesystem::path m_document;
    bool m_passwordNeeded = false;
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
    std::chrono::steady_clock::time_point m_lastSent{};
};

} // namespace tt::extraction
