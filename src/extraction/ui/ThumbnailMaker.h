#pragma once

#include <QByteArray>
#include <QImage>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tt::extraction {

// Makes thumbnails on a thread of its own, so that decoding and scaling one picture overlaps
// the engine's work on the next: the pass hands over the scratch file's bytes the moment the
// file is written and goes on. Thumbnails come out in the order the pictures went in.
//
// At most kMaxWaiting pictures wait at a time; add() waits for room, so a pass of large
// pictures holds no more than that many files' bytes besides the one being made.
class ThumbnailMaker {
public:
    static constexpr std::size_t kMaxWaiting = 2;

    ThumbnailMaker();
    ~ThumbnailMaker();
    ThumbnailMaker(const ThumbnailMaker &) = delete;
    ThumbnailMaker &operator=(const ThumbnailMaker &) = delete;

    struct Made {
        QImage thumbnail;
        int tag = 0; // as given to add()
    };

    // Queues a picture file's contents; tag comes back with its thumbnail.
    void add(QByteArray pictureFile, int tag = 0);
    // Waits until every queued picture is done, then hands over the thumbnails made since the
    // last call, in order. A picture that can't be read gives none.
    std::vector<Made> take();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<QByteArray, int>> m_waiting;
    std::vector<Made> m_made;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace tt::extraction
