/*
 * Keeps one atomic sum of the bytes in use and grants a request only while that sum stays within
 * the total. A share enters the sum whole when it is taken; allocations on a thread drawing from
 * it use up its remainder without being added again, and only what it cannot cover is added. The
 * sum needs no lock: the mutex covers the count of shares out and the wait for room, and giving a
 * share back wakes the waiters.
 */
#include "platform/MemoryBudget.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

namespace tt::platform {

namespace {

// The share that the library's allocations on this thread draw from.
thread_local MemoryBudget::Share *t_drawing = nullptr;

} // namespace

bool MemoryBudget::tryAdd(std::uint64_t bytes) noexcept {
    std::uint64_t used = m_used.load(std::memory_order_relaxed);
    do {
        // Written as a subtraction because used + bytes could wrap. With a total of 100 and 70
        // used, 30 passes (70 < 70 is false) and 31 is refused (69 < 70). A failed exchange
        // reloads used, so the bound is tested again.
        if (bytes > m_total || m_total - bytes < used)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::subtract(std::uint64_t bytes) noexcept {
    m_used.fetch_sub(bytes, std::memory_order_relaxed);
}

bool MemoryBudget::acquire(std::uint64_t bytes) {
    if (bytes > m_total)
        return false;
    // Frees of the library do not notify (they may come under its locks), so the wait looks
    // again now and then. With no share out, what holds the room is the library's working
    // memory and caches: the wait goes on only while a look sees them shrink. A single
    // worker's own cache never does, and each of its pages would otherwise wait in vain.
    using namespace std::chrono_literals;
    constexpr auto kLookAgain = 10ms;
    constexpr int kLooksWithoutShares = 50;
    std::unique_lock lock(m_mutex);
    int looksWithoutShares = 0;
    std::uint64_t lastUsed = used();
    while (!tryAdd(bytes)) {
        if (m_sharesOut == 0) {
            const std::uint64_t now = used();
            // The first look without shares has nothing to compare with, so it only records the
            // sum; from the second on, a sum that has not fallen ends the wait. At most 50 such
            // waits of 10 ms are made, about half a second.
            if (looksWithoutShares > 0 && now >= lastUsed)
                return false;
            if (++looksWithoutShares > kLooksWithoutShares)
                return false;
            lastUsed = now;
        }
        // Gives up the mutex while waiting, so that shares can be returned.
        m_released.wait_for(lock, kLookAgain);
    }
    ++m_sharesOut;
    return true;
}

void MemoryBudget::release(std::uint64_t bytes) {
    subtract(bytes);
    {
        // Taken after the subtraction: a waiter holds the mutex from its failed try until it
        // sleeps, so it either finds the new room or is asleep in time for the notification.
        std::lock_guard lock(m_mutex);
        --m_sharesOut;
    }
    m_released.notify_all();
}

bool MemoryBudget::charge(std::uint64_t bytes) noexcept {
    Share *share = t_drawing;
    std::uint64_t drawn = 0;
    // Drawn bytes are already in the sum. For 100 bytes with 60 left in the share, 60 are drawn
    // and 40 added; if those 40 do not fit, the 60 go back to the share.
    if (share && share->m_budget == this)
        drawn = draw(share->m_left, bytes);
    if (drawn == bytes || tryAdd(bytes - drawn))
        return true;
    if (drawn != 0)
        share->m_left.fetch_add(drawn, std::memory_order_relaxed);
    return false;
}

std::uint64_t MemoryBudget::draw(std::atomic<std::uint64_t> &left, std::uint64_t bytes) noexcept {
    std::uint64_t now = left.load(std::memory_order_relaxed);
    std::uint64_t drawn = 0;
    do {
        // Worked out anew after each failed exchange, as other threads may draw from the same
        // share.
        drawn = std::min(bytes, now);
    } while (drawn != 0 &&
             !left.compare_exchange_weak(now, now - drawn, std::memory_order_relaxed));
    return drawn;
}

void MemoryBudget::discharge(std::uint64_t bytes) noexcept {
    // Freed bytes leave the sum and do not return to the share they were drawn from.
    subtract(bytes);
}

void MemoryBudget::Share::giveBack() noexcept {
    if (!m_budget)
        return;
    // What allocations drew stays charged until they free it.
    MemoryBudget *budget = std::exchange(m_budget, nullptr);
    // Of a share of 100 with 60 drawn, 40 are subtracted here and the other 60 by later
    // discharges.
    budget->subtract(m_left.load(std::memory_order_relaxed));
    {
        std::lock_guard lock(budget->m_mutex);
        --budget->m_sharesOut;
    }
    budget->m_released.notify_all();
}

MemoryBudget::Share &MemoryBudget::Share::operator=(Share &&other) noexcept {
    if (this != &other) {
        // Must come first, or the room held by the overwritten share would stay in the sum.
        giveBack();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = other.m_bytes;
        m_left.store(other.m_left.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
}

MemoryBudget::Share::~Share() {
    giveBack();
}

MemoryBudget::Share::Draw::Draw(Share *share) noexcept : m_previous(t_drawing) {
    // The previous pointer is put back at the end of the scope, so scopes must end in reverse
    // order on the thread that opened them.
    t_drawing = share;
}

MemoryBudget::Share::Draw::~Draw() {
    t_drawing = m_previous;
}

std::optional<MemoryBudget::Share> MemoryBudget::take(MemoryBudget *budget, std::uint64_t bytes) {
    if (!budget)
        return Share();
    if (!budget->acquire(bytes))
        return std::nullopt;
    return Share(budget, bytes);
}

std::optional<MemoryBudget::Share> MemoryBudget::tryTake(MemoryBudget *budget,
                                                         std::uint64_t bytes) {
    if (!budget)
        return Share();
    // Keeps the sum and the count in step for a waiter in acquire(), which would otherwise see the
    // room gone but no share out.
    std::lock_guard lock(budget->m_mutex);
    if (!budget->tryAdd(bytes))
        return std::nullopt;
    ++budget->m_sharesOut;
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
        // The second letter is allowed only after a unit: "512kb" passes, "5bb" does not.
        if (shift != 0 && i < text.size() &&
            std::tolower(static_cast<unsigned char>(text[i])) == 'b')
            ++i;
    }
    // Compared before the shift, which could lose high bits: with "G" the largest value is 2^33,
    // as 2^33 << 30 is 2^63.
    if (i != text.size() || value == 0 || value > (kMax >> shift))
        return std::nullopt;
    return value << shift;
}

} // namespace tt::platform
