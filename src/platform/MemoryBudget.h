#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tt::platform {

// The memory that a run holds: what the PDF library and its decoders hold in every context of
// the run, and what the run's workers set aside for the pictures they hold whole. Safe from any
// thread.
//
// Two ways in, counted in one sum so that no byte is counted twice:
// - charge() and discharge(): the library's allocator, byte for byte as it allocates and frees.
//   charge() answers at once, never waits and takes no lock (the allocator runs under the
//   library's own locks, which every context of the process shares), and refuses what would
//   pass the bound.
// - take() and Share: a worker sets aside what a picture may need at its peak (its own buffers
//   and the library's pixmap) before it makes it, waiting while other shares leave too little
//   room, and gives it back when the picture is written. While a Share::Draw of it is in scope,
//   what the library allocates on that thread is drawn from the share first, so a picture's
//   pixmap is inside the share it was set aside in, not counted beside it.
class MemoryBudget {
public:
    // The default: 1 GiB.
    static constexpr std::uint64_t kDefaultBytes = std::uint64_t{1} << 30;

    explicit MemoryBudget(std::uint64_t bytes = kDefaultBytes) : m_total(bytes) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    std::uint64_t total() const { return m_total; }
    // What is charged and set aside now.
    std::uint64_t used() const { return m_used.load(std::memory_order_relaxed); }

    // Sets bytes aside, waiting while other shares are out and leave too little room; false at
    // once when bytes exceed the whole budget, and when no other share is out to give room
    // back (what the library holds then is not a worker's to wait for).
    bool acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);

    // Charges bytes that the library allocates on the calling thread, drawn first from the
    // share in Draw there; false, and nothing charged, when they would pass the bound.
    bool charge(std::uint64_t bytes) noexcept;
    void discharge(std::uint64_t bytes) noexcept;

    // A share taken for the life of the object.
    class Share {
    public:
        Share() = default;
        Share(MemoryBudget *budget, std::uint64_t bytes)
            : m_budget(budget), m_bytes(bytes), m_left(bytes) {}
        Share(Share &&other) noexcept
            : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes),
              m_left(other.m_left.load(std::memory_order_relaxed)) {}
        Share &operator=(Share &&other) noexcept;
        ~Share();

        // While in scope on a thread, the library's allocations there are drawn from share
        // (which must not move meanwhile) before the rest of the budget. Scopes nest; several
        // threads may draw from one share (a parallel part's).
        class Draw {
        public:
            explicit Draw(Share *share) noexcept;
            ~Draw();
            Draw(const Draw &) = delete;
            Draw &operator=(const Draw &) = delete;

        private:
            Share *m_previous;
        };

    private:
        friend class MemoryBudget;
        void giveBack() noexcept;

        MemoryBudget *m_budget = nullptr;
        std::uint64_t m_bytes = 0;
        // What allocations have not yet drawn.
        std::atomic<std::uint64_t> m_left{0};
    };
    // A share of bytes, or none when they exceed the whole budget. A null budget grants any.
    static std::optional<Share> take(MemoryBudget *budget, std::uint64_t bytes);
    // The same without waiting: none also when the room is not there now. For callers that
    // hold a lock another share's holder may need.
    static std::optional<Share> tryTake(MemoryBudget *budget, std::uint64_t bytes);

    // "512M", "2G", "1024k", "1073741824": a size in bytes with an optional suffix K, M, G or
    // T (powers of 1024, either case, an optional B after it). None for anything else, zero,
    // and sizes past 2^63.
    static std::optional<std::uint64_t> parseSize(const std::string &text);

private:
    bool tryAdd(std::uint64_t bytes) noexcept;
    static std::uint64_t draw(std::atomic<std::uint64_t> &left, std::uint64_t bytes) noexcept;
    void subtract(std::uint64_t bytes) noexcept;

    const std::uint64_t m_total;
    std::atomic<std::uint64_t> m_used{0};
    // Shares out now; under m_mutex.
    int m_sharesOut = 0;
    std::mutex m_mutex;
    std::condition_variable m_released;
};

} // namespace tt::platform
