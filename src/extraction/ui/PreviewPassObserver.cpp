/*
 * Turns the callbacks of an extraction pass into progress calls on the page and entries in the
 * thumbnail list. Range and position are remembered here and travel together, so a position held
 * back is not lost to the next send.
 */
#include "extraction/ui/PreviewPassObserver.h"

#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "extraction/ui/ThumbnailList.h"
#include "platform/RunControl.h"
#include "platform/ui/SentMessageChannel.h"

namespace tt::extraction {

PreviewPassObserver::PreviewPassObserver(std::shared_ptr<platform::SentMessageChannel> channel,
                                         ThumbnailList &thumbnails,
                                         const platform::RunControl &control)
    : m_channel(std::move(channel)), m_thumbnails(thumbnails), m_control(control) {}

void PreviewPassObserver::setProgressRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    sendProgress();
}

// With 40 sent at 0 ms, 41 at 5 ms is only stored and 42 at 16 ms goes out.
void PreviewPassObserver::setProgressPosition(int position) {
    m_position = position;
    // A bar that reaches its end shows it at once: the end of the pages, of the objects, of
    // the scan. Other positions wait their turn.
    if (position == m_upper || std::chrono::steady_clock::now() - m_lastSent >= kProgressInterval)
        sendProgress();
}

void PreviewPassObserver::sendProgress() {
    m_lastSent = std::chrono::steady_clock::now();
    // The values are captured as copies, so the call on the page reads nothing from this observer.
    m_channel->sendTo<CTolvenPDFFilePreviewDlg>(
        [lower = m_lower, upper = m_upper, position = m_position](CTolvenPDFFilePreviewDlg &page) {
            page.setProgressRange(lower, upper);
            page.setProgressPosition(position);
        });
}

bool PreviewPassObserver::keepRunning() {
    return !m_control.stop_requested() && m_channel->isOpen();
}

void PreviewPassObserver::scratchImageReady(const std::filesystem::path &scratchImage) {
    m_thumbnails.add_thumbnail(scratchImage);
}

// The picture is tied to the document set at this moment, so setDocument has to come before the
// pass starts.
void PreviewPassObserver::scratchPictureReady(const std::filesystem::path &scratchImage,
                                              ExtractedPicture::Kind kind, int number) {
    m_thumbnails.add_thumbnail(scratchImage, {m_document, kind, number});
}

void PreviewPassObserver::labelThumbnails() {
    m_thumbnails.label_thumbnails(*this, *m_channel);
}

} // namespace tt::extraction
