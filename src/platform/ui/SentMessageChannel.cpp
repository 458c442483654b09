/*
 * Carries a handler from a worker thread to the UI thread and holds the worker until the handler
 * has finished or been dropped. send() queues a Call, posts a dispatch() to the UI event loop and
 * sleeps on m_changed; dispatch() runs the calls in order and marks them Done, while close() marks
 * the queued ones Dropped. m_mutex guards the page pointer, the queue and the call states. It is
 * released while a handler runs, so a handler may itself call send() or close().
 */
#include "platform/ui/SentMessageChannel.h"

#include "platform/ui/Page.h"

#include <QCoreApplication>
#include <QThread>

namespace tt::platform {

std::shared_ptr<SentMessageChannel> SentMessageChannel::open(Page &page) {
    return std::shared_ptr<SentMessageChannel>(new SentMessageChannel(page));
}

SentMessageChannel::SentMessageChannel(Page &page) : m_page(&page), m_uiThread(page.thread()) {}

SentMessageChannel::~SentMessageChannel() = default;

bool SentMessageChannel::send(const std::function<void(Page &)> &handler) {
    if (QThread::currentThread() == m_uiThread) {
        Page *page = nullptr;
        {
            std::lock_guard lock(m_mutex);
            page = m_page;
        }
        if (!page)
            return false;
        handler(*page);
        return true;
    }

    auto call = std::make_shared<Call>();
    // A pointer to the caller's function is enough, because send() does not return while the call
    // is Waiting or Running.
    call->handler = &handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_page)
            return false;
        m_waiting.push_back(call);
    }
    // The queued functor keeps the channel alive until the UI thread has run it; its
    // context is the application object, which outlives every page.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self = shared_from_this()] { self->dispatch(); },
        Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    // All waiting workers are woken together, so each tests the state of its own call; the test
    // also covers a call that finished before the wait began.
    m_changed.wait(lock, [&call] {
        return call->state == Call::State::Done || call->state == Call::State::Dropped;
    });
    if (call->state == Call::State::Dropped)
        return false;
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}

void SentMessageChannel::dispatch() {
    // One pass may serve several sends; the dispatches posted for those then find an empty queue
    // and return.
    for (;;) {
        std::shared_ptr<Call> call;
        Page *page = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!m_page || m_waiting.empty())
                return;
            call = m_waiting.front();
            m_waiting.pop_front();
            call->state = Call::State::Running;
            page = m_page;
        }
        try {
            (*call->handler)(*page);
        } catch (...) {
            // Stored before Done is set under the lock, so a worker that sees Done also sees the
            // error.
            call->error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            call->state = Call::State::Done;
        }
        m_changed.notify_all();
    }
}

void SentMessageChannel::close() {
    {
        std::lock_guard lock(m_mutex);
        m_page = nullptr;
        for (const std::shared_ptr<Call> &call : m_waiting)
            call->state = Call::State::Dropped;
        m_waiting.clear();
    }
    m_changed.notify_all();
}

bool SentMessageChannel::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_page != nullptr;
}

} // namespace tt::platform
