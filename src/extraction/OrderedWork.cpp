#include "extraction/OrderedWork.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tt::extraction {

namespace {

class Schedule {
public:
    Schedule(int count, int window, const OrderedWork::Steps &steps)
        : m_count(count), m_window(std::max(1, window)), m_steps(steps),
          m_made(static_cast<std::size_t>(count), false) {}

    void work(int worker) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] {
                return m_stopped || m_next >= m_count || m_next < m_delivered + m_window;
            });
            if (m_stopped || m_next >= m_count)
                break;
            // The item is taken first and proceed asked with m_mutex let go: a deliver may hold
            // m_observer for long (a picture written, an observer waiting for its UI), and
            // waiting for it with m_mutex held would keep every other thread from handing in
            // what it made. An item proceed says no to is left unmade, as any after a stop.
            const int item = m_next++;
            lock.unlock();
            bool going = false;
            const bool asked = guarded([&] { going = ask(); });
            if (asked && !going) {
                lock.lock();
                m_stopped = true;
                m_changed.notify_all();
                break;
            }
            const bool made = asked && guarded([&] { m_steps.make(item, worker); });
            lock.lock();
            if (!made)
                break;
            m_made[static_cast<std::size_t>(item)] = true;
            deliverReady(lock);
        }
    }

    // After every thread has ended: what was made and not delivered goes.
    void finish() {
        for (int item = m_delivered; item < m_count; ++item)
            if (m_made[static_cast<std::size_t>(item)] && !m_failure)
                guarded([&] { m_steps.drop(item); });
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    // Delivers the made items that are next in turn, unless another thread is at it already;
    // that one then delivers them.
    void deliverReady(std::unique_lock<std::mutex> &lock) {
        while (!m_delivering && !m_stopped && m_delivered < m_count &&
               m_made[static_cast<std::size_t>(m_delivered)]) {
            m_delivering = true;
            const int item = m_delivered;
            lock.unlock();
            // Asked again: a stop that came while the item was made keeps it from going on.
            bool going = true;
            const bool delivered = guarded([&] {
                std::lock_guard observer(m_observer);
                going = askLocked();
                if (going)
                    m_steps.deliver(item);
            });
            lock.lock();
            m_delivering = false;
            if (!delivered)
                break;
            if (!going) {
                m_stopped = true;
                m_changed.notify_all();
                break;
            }
            ++m_delivered;
            m_changed.notify_all();
        }
    }

    // proceed, with m_observer held; after a no it is not asked again, so that whatever a
    // thread sees after another's no, it begins and delivers nothing more.
    bool askLocked() {
        if (m_refused)
            return false;
        m_refused = !m_steps.proceed();
        return !m_refused;
    }
    bool ask() {
        std::lock_guard observer(m_observer);
        return askLocked();
    }

    // Runs call; an exception stops every thread and is kept for run() to throw.
    template <typename Call> bool guarded(Call call) {
        try {
            call();
            return true;
        } catch (...) {
            std::lock_guard lock(m_mutex);
            fail(std::current_exception());
            return false;
        }
    }
    void fail(std::exception_ptr error) {
        if (!m_failure)
            m_failure = error;
        m_stopped = true;
        m_changed.notify_all();
    }

    const int m_count;
    const int m_window;
    const OrderedWork::Steps &m_steps;
    std::mutex m_mutex;
    // proceed and deliver, one at a time: both may use the same observer. Taken after
    // m_mutex, never before it; today always with m_mutex let go.
    std::mutex m_observer;
    // Under m_observer: proceed said no.
    bool m_refused = false;
    std::condition_variable m_changed;
    std::vector<bool> m_made;
    int m_next = 0;
    int m_delivered = 0;
    bool m_delivering = false;
    bool m_stopped = false;
    std::exception_ptr m_failure;
};

} // namespace

void OrderedWork::run(int count, int threads, int window, const Steps &steps) {
    if (count <= 0)
        return;
    Schedule schedule(count, window, steps);
    {
        std::vector<std::jthread> helpers;
        // A helper the process's limits refuse leaves the work to fewer threads, down to the
        // calling one alone.
        try {
            for (int worker = 1; worker < std::min(threads, count); ++worker)
                helpers.emplace_back([&schedule, worker] { schedule.work(worker); });
        } catch (const std::system_error &) {
        }
        schedule.work(0);
    }
    schedule.finish();
}

} // namespace tt::extraction
