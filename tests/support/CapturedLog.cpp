/*
 * Collects lines under one mutex; text() returns a copy, so later lines can't change it.
 */
#include "support/CapturedLog.h"

namespace tt::test {

void CapturedLog::add(std::string_view line) {
    std::lock_guard lock(m_mutex);
    m_text.append(line);
    m_text.push_back('\n');
}

std::string CapturedLog::text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

} // namespace tt::test
