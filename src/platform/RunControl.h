#pragma once

#include <atomic>
#include <cstdint>

namespace tt::platform {

// The control of one run (an extraction page's pass, a save run, a command-line job): whoever
// starts the run creates it and hands it down to everything the run does, which polls it
// between steps. A stop request is final: nothing clears it, so a Stop confirmed before the
// run's worker has even begun is still seen when it does. A new run takes a new control.
class RunControl {
public:
    RunControl() = default;
    RunControl(const RunControl &) = delete;
    RunControl &operator=(const RunControl &) = delete;

    // Asks the run to stop at its next step. Safe from any thread. The command line's signal
    // handler does not call it: it sets its own flag, which a thread turns into this call.
    void request_stop() noexcept { m_running.store(0, std::memory_order_relaxed); }
    bool stop_requested() const noexcept { return m_running.load(std::memory_order_relaxed) == 0; }

    // The word that tight loops poll: 1 until a stop is requested, then 0.
    const std::atomic<std::int32_t> &running_word() const noexcept { return m_running; }

private:
    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    std::atomic<std::int32_t> m_running{1};
};

} // namespace tt::platform
