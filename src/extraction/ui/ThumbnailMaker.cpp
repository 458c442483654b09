#include "extraction/ui/ThumbnailMaker.h"

#include "extraction/ui/ThumbnailList.h"

#include <cstdio>
#include <exception>

namespace tt::extraction {

ThumbnailMaker::ThumbnailMaker() : m_thread([this] { run(); }) {}

ThumbnailMaker::~ThumbnailMaker() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ThumbnailMaker::add(QByteArray pictureFile, int tag) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < kMaxWaiting; });
    m_waiting.emplace_back(std::move(pictureFile), tag);
    // The one condition variable serves waiters for room, for work and for completion, so waking
    // just one could wake the wrong one.
    m_changed.notify_all();
}

std::vector<ThumbnailMaker::Made> ThumbnailMaker::take() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_busy; });
    std::vector<Made> made;
    made.swap(m_made);
    return made;
}

void ThumbnailMaker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
        if (m_waiting.empty())
            return;
        QByteArray file = std::move(m_waiting.front().first);
        const int tag = m_waiting.front().second;
        m_waiting.pop_front();
        m_busy = true;
        m_changed.notify_all();
        lock.unlock();

        QImage thumbnail;
        try {
            thumbnail = ThumbnailList::thumbnailOfFile(file);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "+ ThumbnailMaker: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "+ ThumbnailMaker: unexpected error\n");
        }

        lock.lock();
        if (!thumbnail.isNull())
            m_made.push_back({std::move(thumbnail), tag});
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace tt::extraction
