#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tt::platform {
class MemoryBudget;
class RunControl;
} // namespace tt::platform

namespace tt::extraction {

// The allocator that the PDF library's contexts use: every byte the library and the decoders it
// gives its allocator to (jbig2dec, zlib's inflate, the image store, fonts) hold is charged to
// the run's memory budget, and an allocation that would pass the bound is refused. The library
// turns a refusal into its out-of-memory error (after emptying what its store may give back),
// which the engine catches at the picture, page or content stream that asked.
//
// An allocation made after the run's stop was asked for is refused too, so that even one long
// decode or render ends soon after a stop: give the allocator the run's control with
// set_run_control (CPDFMgmtcls::set_run_control does it for an engine), and tell a stop's
// refusal from the bound's with Refusals.
//
// The allocator runs under the library's allocation lock, which every context of the process
// shares: it charges or refuses at once and never waits. Each block carries a small header with
// its size and the budget it was charged to, since the library frees without a size. One
// allocator serves a context and its clones; it must outlive them all.
class LibraryAllocator {
public:
    LibraryAllocator() = default;
    LibraryAllocator(const LibraryAllocator &) = delete;
    LibraryAllocator &operator=(const LibraryAllocator &) = delete;

    // The library's allocation functions, with the allocator as their user pointer.
    static void *allocate(void *user, std::size_t size);
    static void *reallocate(void *user, void *old, std::size_t size);
    static void release(void *user, void *block);

    // The budget later allocations are charged to; null for none (counted, never refused).
    // Blocks already made are given back to the budget they were charged to.
    void set_budget(platform::MemoryBudget *budget) noexcept {
        m_budget.store(budget, std::memory_order_relaxed);
    }
    platform::MemoryBudget *budget() const noexcept {
        return m_budget.load(std::memory_order_relaxed);
    }
    // After control's stop was asked for, every allocation is refused. Null: never. The control
    // must outlive the allocator's contexts or be taken back first.
    void set_run_control(const platform::RunControl *control) noexcept;

    // What the library holds through this allocator now, in bytes asked for.
    std::uint64_t held() const noexcept { return m_held.load(std::memory_order_relaxed); }

    // The allocations refused on the calling thread so far, by any allocator: compared before
    // and after a call, they tell whether the library was refused memory during it, even where
    // the library swallowed its error and went on with less.
    struct Refusals {
        // The bound refused a request of more than half of it: the picture's own size passes it.
        std::uint64_t overBound = 0;
        // The bound refused a smaller request, taken by what others held at the time; or the
        // system had no memory to give.
        std::uint64_t crowded = 0;
        // The run's stop was asked for.
        std::uint64_t stopped = 0;
        // The size of the last request refused for the bound.
        std::uint64_t lastBytes = 0;
        bool operator==(const Refusals &) const = default;
    };
    static Refusals refusals_on_this_thread() noexcept;
    // Whether memory (the bound's or the system's, not a stop) was refused on the calling
    // thread since before was taken.
    static bool memory_refused_since(const Refusals &before) noexcept;
    // The two halves of it: the bound refused the picture's own size (overBound), or memory
    // was short at the time (crowded).
    static bool bound_refused_since(const Refusals &before) noexcept;
    static bool crowded_since(const Refusals &before) noexcept;

private:
    void *allocateBlock(std::size_t size) noexcept;
    bool refuseForStop() noexcept;

    std::atomic<platform::MemoryBudget *> m_budget{nullptr};
    std::atomic<const std::atomic<std::int32_t> *> m_running{nullptr};
    std::atomic<std::uint64_t> m_held{0};
};

} // namespace tt::extraction
