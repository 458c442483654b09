#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/MessageLog.h"

namespace tt::test {

// While it lives, the calling thread's diagnostic lines (the engine's trace, the PDF library's
// errors and warnings, the writers' failures) come here instead of to the terminal; a pass
// started on this thread hands its helper threads' lines here too. A test reads them with
// text(), or holds one only to keep expected complaints out of its output.
class CapturedLog final : public platform::MessageLog {
public:
    CapturedLog() = default;
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    void add(std::string_view line) override;
    // Every line so far, each followed by a newline, as the terminal would have shown them.
    std::string text() const;

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    // Last, so that the log is whole before it is installed and still whole when it leaves.
    platform::MessageLog::Scope m_scope{*this};
};

} // namespace tt::test
