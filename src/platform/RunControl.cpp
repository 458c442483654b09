#include "platform/RunControl.h"

namespace tt::platform {

void RunControl::request_stop() noexcept {
    if (m_running.exchange(0, std::memory_order_relaxed) == 0)
        return;
    try {
        std::lock_guard lock(m_listenersMutex);
        for (const std::function<void()> &onStop : m_listeners)
            onStop();
    } catch (...) {
        // The flag is down; a listener that could not be told still sees it at its next step.
    }
}

RunControl::Listener::Listener(const RunControl &control, std::function<void()> onStop)
    : m_control(control) {
    std::lock_guard lock(control.m_listenersMutex);
    m_entry = control.m_listeners.insert(control.m_listeners.end(), std::move(onStop));
    // A stop requested before this point has lowered the flag; one requested after it waits
    // for the lock and then runs this one too.
    if (control.stop_requested())
        (*m_entry)();
}

RunControl::Listener::~Listener() {
    std::lock_guard lock(m_control.m_listenersMutex);
    m_control.m_listeners.erase(m_entry);
}

} // namespace tt::platform
