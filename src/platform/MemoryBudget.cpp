#include "platform/MemoryBudget.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace tt::platform {

bool MemoryBudget::acquire(std::uint64_t bytes) {
    if (bytes > m_total)
        return false;
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return m_total - m_used >= bytes; });
    m_used += bytes;
    return true;
}

void MemoryBudget::release(std::uint64_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_used -= std::min(bytes, m_used);
    }
    m_released.notify_all();
}

MemoryBudget::Share &MemoryBudget::Share::operator=(Share &&other) noexcept {
    if (this != &other) {
        if (m_budget)
            m_budget->release(m_bytes);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = other.m_bytes;
    }
    return *this;
}

MemoryBudget::Share::~Share() {
    if (m_budget)
        m_budget->release(m_bytes);
}

std::optional<MemoryBudget::Share> MemoryBudget::take(MemoryBudget *budget, std::uint64_t bytes) {
    if (!budget)
        return Share();
    if (!budget->acquire(bytes))
        return std::nullopt;
    return Share(budget, bytes);
}

std::optional<std::uint64_t> MemoryBudget::parseSize(const std::string &text) {
    std::size_t i = 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::uint64_t{1} << 63;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Checked before the step: past 2^64 the sum would wrap to a small, valid-looking size.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    int shift = 0;
    if (i < text.size()) {
        switch (std::tolower(static_cast<unsigned char>(text[i]))) {
        case 'k':
            shift = 10;
            break;
        case 'm':
            shift = 20;
            break;
        case 'g':
            shift = 30;
            break;
        case 't':
            shift = 40;
            break;
        case 'b':
            break;
        default:
            return std::nullopt;
        }
        ++i;
        if (shift != 0 && i < text.size() &&
            std::tolower(static_cast<unsigned char>(text[i])) == 'b')
            ++i;
    }
    if (i != text.size() || value == 0 || value > (kMax >> shift))
        return std::nullopt;
    return value << shift;
}

} // namespace tt::platform
