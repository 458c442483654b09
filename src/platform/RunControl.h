#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

namespace tt::platform {

// The control of one run (an extraction page's pass, a save run, a command-line job): whoever
// starts the run creates it and hands it down to everything the run does, which polls it
// between steps. A stop request is final: nothing clears it, so a Stop confirmed before the
// run's worker has even begun is still seen when it does. A new run takes a new control.
//
// Work that cannot poll (the PDF library in the middle of a page) is told through a listener:
// the call that requests the stop runs every listener at once, on its own thread, so nothing
// waits or polls for it.
class RunControl {
public:
    RunControl() = default;
    RunControl(const RunControl &) = delete;
    RunControl &operator=(const RunControl &) = delete;

    // Asks the run to stop at its next step, and tells the listeners. Safe from any thread.
    // The command line's signal handler does not call it: it sets its own flag, which a thread
    // turns into this call.
    void request_stop() noexcept;
    bool stop_requested() const noexcept { return m_running.load(std::memory_order_relaxed) == 0; }

    // The word that tight loops poll: 1 until a stop is requested, then 0.
    const std::atomic<std::int32_t> &running_word() const noexcept { return m_running; }

    // While it lives, onStop runs when a stop is requested: at once (on the calling thread)
    // when one already was. onStop must be quick, must not wait for anything and may run
    // twice (a listener made while the stop is being told): it runs under the control's lock,
    // on whatever thread requested the stop.
    class Listener {
    public:
        Listener(const RunControl &control, std::function<void()> onStop);
        ~Listener();
        Listener(const Listener &) = delete;
        Listener &operator=(const Listener &) = delete;

    private:
        const RunControl &m_control;
        std::list<std::function<void()>>::iterator m_entry;
    };

private:
    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    std::atomic<std::int32_t> m_running{1};
    mutable std::mutex m_listenersMutex;
    mutable std::list<std::function<void()>> m_listeners;
};

// A control of its own for part of a run (one file of a batch) that also stops when its
// parent does.
class ChildRunControl : public RunControl {
public:
    explicit ChildRunControl(const RunControl &parent)
        : m_link(parent, [this] { request_stop(); }) {}

private:
    Listener m_link;
};

} // namespace tt::platform
