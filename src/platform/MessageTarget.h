#pragma once

#include <cstdint>

namespace tt::platform {

// Something a worker thread can send a numbered message to and wait for the answer, like
// a window message sent synchronously. Headless code (the recovery scan's progress) talks
// to a page through this, without knowing the page.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Returns the receiver's answer, or 0 when the receiver is gone.
    virtual std::intptr_t sendMessage(std::uint32_t message, std::intptr_t wParam,
                                      std::intptr_t lParam) = 0;
};

} // namespace tt::platform
