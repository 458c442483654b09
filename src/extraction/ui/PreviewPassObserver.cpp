#include "extraction/ui/PreviewPassObserver.h"

#include "app/RunState.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "extraction/ui/ThumbnailList.h"
#include "platform/ui/SentMessageChannel.h"

namespace tt::extraction {

PreviewPassObserver::PreviewPassObserver(std::shared_ptr<platform::SentMessageChannel> channel,
                                         ThumbnailList &thumbnails)
    : m_channel(std::move(channel)), m_thumbnails(thumbnails) {}

void PreviewPassObserver::setProgressRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    m_lastStep = -1;
    m_channel->sendTo<CTolvenPDFFilePreviewDlg>(
        [&](CTolvenPDFFilePreviewDlg &page) { page.setProgressRange(lower, upper); });
}

void PreviewPassObserver::setProgressPosition(int position) {
    const long long span = std::max(1, m_upper - m_lower);
    const long long step = (static_cast<long long>(position) - m_lower) * 1000 / span;
    const auto now = std::chrono::steady_clock::now();
    if (position != m_upper && (step == m_lastStep || now - m_lastSent < kMinimumInterval))
        return;
    m_lastStep = step;
    m_lastSent = now;
    m_channel->sendTo<CTolvenPDFFilePreviewDlg>(
        [&](CTolvenPDFFilePreviewDlg &page) { page.setProgressPosition(position); });
}

bool PreviewPassObserver::keepRunning() {
    return app::runState().runningFlag.load() == 1 && m_channel->isOpen();
}

void PreviewPassObserver::scratchImageReady(const std::filesystem::path &scratchImage) {
    m_thumbnails.add_thumbnail(scratchImage);
}

void PreviewPassObserver::labelThumbnails() {
    m_thumbnails.label_thumbnails(*this, *m_channel);
}

} // namespace tt::extraction
