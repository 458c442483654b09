#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace tt::platform {

class Page;

// The worker's way to its page: a call that runs on the UI thread while the worker waits,
// as a window message sent synchronously. Worker and page share the channel (it is
// reference-counted); the worker never holds the page itself.
//
// Lifetime:
// - The page opens its channel when it is built and closes it when its window goes (Back)
//   and when it is deleted. Workers get it from Page::channel() before they start.
// - A call sent after the close does not run; send() returns false at once.
// - A call waiting to run when the channel closes is dropped and its worker woken: send()
//   returns false, and the worker goes on to its end (it should stop touching the page).
// - A call that has begun runs to its end (it may show a message box, whose nested event
//   loop can close the channel meanwhile); the worker waits for it and send() returns true.
//
// Deadlock rule: a UI thread that waits for a worker (a join in a destructor, say) must
// close the channel first; then the worker's pending and future calls return false at once
// instead of waiting for a UI thread that is not taking them.
//
// send() from the UI thread itself runs the call at once, as a message sent to a window of
// the sending thread would.
//
// An exception thrown by a call is carried over and rethrown by send() in the worker, so
// exceptions stay on the worker's side and end there.
class SentMessageChannel : public std::enable_shared_from_this<SentMessageChannel> {
public:
    // Opens a channel to the page; on the page's (the UI) thread.
    static std::shared_ptr<SentMessageChannel> open(Page &page);
    ~SentMessageChannel();

    // Runs handler(page) on the UI thread and waits for its end. Returns true when it ran,
    // false when the channel was closed before it could begin.
    bool send(const std::function<void(Page &)> &handler);

    // The same for a page of a known class:
    //   channel->sendTo<MyPage>([&](MyPage &page) { page.showCount(count); });
    template <class PageClass, class Handler> bool sendTo(Handler &&handler) {
        return send([&handler](Page &page) { handler(static_cast<PageClass &>(page)); });
    }

    // No call runs after this; waiting workers are woken. Any thread, any number of times.
    void close();
    bool isOpen() const;

private:
    struct Call {
        enum class State { Waiting, Running, Done, Dropped };
        const std::function<void(Page &)> *handler = nullptr;
        State state = State::Waiting;
        std::exception_ptr error;
    };

    explicit SentMessageChannel(Page &page);
    // On the UI thread: runs the calls that are waiting.
    void dispatch();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Page *m_page = nullptr; // null once closed; dereferenced on the UI thread only
    QThread *m_uiThread = nullptr;
    std::deque<std::shared_ptr<Call>> m_waiting;
};

} // namespace tt::platform
