#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tt::platform {

// The memory that the pictures held whole by a run's workers may take together. A worker
// takes what a picture needs before it makes it and gives it back when the picture is written;
// a worker that finds too little left waits for the others, so the sum stays within the
// budget whatever the number of workers. A picture that needs more than the whole budget is
// never made. Safe from any thread.
class MemoryBudget {
public:
    // The default: 1 GiB.
    static constexpr std::uint64_t kDefaultBytes = std::uint64_t{1} << 30;

    explicit MemoryBudget(std::uint64_t bytes = kDefaultBytes) : m_total(bytes) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    std::uint64_t total() const { return m_total; }
    // Takes bytes, waiting until the other holders leave room; false at once when bytes exceed
    // the whole budget.
    bool acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);

    // A share taken for the life of the object.
    class Share {
    public:
        Share() = default;
        Share(MemoryBudget *budget, std::uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
        Share(Share &&other) noexcept
            : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes) {}
        Share &operator=(Share &&other) noexcept;
        ~Share();

    private:
        MemoryBudget *m_budget = nullptr;
        std::uint64_t m_bytes = 0;
    };
    // A share of bytes, or none when they exceed the whole budget. A null budget grants any.
    static std::optional<Share> take(MemoryBudget *budget, std::uint64_t bytes);

    // "512M", "2G", "1024k", "1073741824": a size in bytes with an optional suffix K, M, G or
    // T (powers of 1024, either case, an optional B after it). None for anything else, zero,
    // and sizes past 2^63.
    static std::optional<std::uint64_t> parseSize(const std::string &text);

private:
    const std::uint64_t m_total;
    std::uint64_t m_used = 0;
    std::mutex m_mutex;
    std::condition_variable m_released;
};

} // namespace tt::platform
