/*
 * Serves the library's allocations from malloc with a header in front of each block, charging the
 * bytes asked for to a budget before the system is asked. New blocks and growth pass a stop check,
 * then the budget, then the system, whose failure gives the charge back. Refusals go into
 * thread-local counters, which callers compare before and after a library call. The budget in a
 * block's header, not the allocator's current one, settles its later resizing and release.
 */
#include "extraction/LibraryAllocator.h"

#include <cstdint>
#include <cstdlib>

#include "platform/MemoryBudget.h"
#include "platform/RunControl.h"

namespace tt::extraction {

namespace {

// Before every block: what it was asked for and the budget that carries it. Sixteen bytes keep
// the block as aligned as malloc's.
struct alignas(16) BlockHeader {
    std::size_t size;
    platform::MemoryBudget *budget;
};
static_assert(sizeof(BlockHeader) == 16);

thread_local LibraryAllocator::Refusals t_refusals;
// The counter of the last refusal on this thread while the next request may still be its retry:
// the library empties its cache after a refusal and asks again for the same size, and a retry
// granted takes the refusal back.
thread_local std::uint64_t *t_retryable = nullptr;
thread_local std::size_t t_retryableSize = 0;

void countRefusal(const platform::MemoryBudget *budget, std::size_t size) {
    t_refusals.lastBytes = size;
    // With a total of 1000, a refused 501 counts as overBound and a refused 500 as crowded;
    // without a budget every size is crowded.
    t_retryable =
        budget && size > budget->total() / 2 ? &t_refusals.overBound : &t_refusals.crowded;
    t_retryableSize = size;
    ++*t_retryable;
}

void countGranted(std::size_t size) {
    // The first grant after a refusal settles it, whatever its size: refuse 4096 then grant 4096
    // and the count is taken back, but grant 100 first and the refusal stays.
    if (t_retryable) {
        if (t_retryableSize == size)
            --*t_retryable;
        t_retryable = nullptr;
    }
}

BlockHeader *headerOf(void *block) {
    return static_cast<BlockHeader *>(block) - 1;
}

} // namespace

void LibraryAllocator::set_run_control(const platform::RunControl *control) noexcept {
    m_running.store(control ? &control->running_word() : nullptr, std::memory_order_relaxed);
}

LibraryAllocator::Refusals LibraryAllocator::refusals_on_this_thread() noexcept {
    return t_refusals;
}

bool LibraryAllocator::memory_refused_since(const Refusals &before) noexcept {
    return t_refusals.overBound != before.overBound || t_refusals.crowded != before.crowded;
}

bool LibraryAllocator::bound_refused_since(const Refusals &before) noexcept {
    return t_refusals.overBound != before.overBound;
}

bool LibraryAllocator::crowded_since(const Refusals &before) noexcept {
    return t_refusals.crowded != before.crowded;
}

bool LibraryAllocator::refuseForStop() noexcept {
    const std::atomic<std::int32_t> *running = m_running.load(std::memory_order_relaxed);
    // Zero in the control's word means that the stop was asked for.
    if (!running || running->load(std::memory_order_relaxed) != 0)
        return false;
    ++t_refusals.stopped;
    return true;
}

void *LibraryAllocator::allocateBlock(std::size_t size) noexcept {
    if (refuseForStop())
        return nullptr;
    platform::MemoryBudget *budget = m_budget.load(std::memory_order_relaxed);
    // The overflow test comes first, so that a size with no room for the header is never charged.
    if (size > SIZE_MAX - sizeof(BlockHeader) || (budget && !budget->charge(size))) {
        countRefusal(budget, size);
        return nullptr;
    }
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) {
        if (budget)
            budget->discharge(size);
        // The null budget files a system failure under crowded, even for a size above half the
        // bound.
        countRefusal(nullptr, size);
        return nullptr;
    }
    countGranted(size);
    header->size = size;
    header->budget = budget;
    m_held.fetch_add(size, std::memory_order_relaxed);
    return header + 1;
}

void *LibraryAllocator::allocate(void *user, std::size_t size) {
    return static_cast<LibraryAllocator *>(user)->allocateBlock(size);
}

void *LibraryAllocator::reallocate(void *user, void *old, std::size_t size) {
    auto *self = static_cast<LibraryAllocator *>(user);
    if (!old)
        return self->allocateBlock(size);
    if (size == 0) {
        release(user, old);
        return nullptr;
    }
    BlockHeader *header = headerOf(old);
    // Copied out now, because a successful realloc may free the old header.
    const std::size_t oldSize = header->size;
    platform::MemoryBudget *budget = header->budget;
    if (size > oldSize) {
        if (self->refuseForStop())
            return nullptr;
        // Only the difference is charged: growing 100 to 150 charges 50. A refusal leaves the old
        // block and its header untouched, still the caller's.
        if (size > SIZE_MAX - sizeof(BlockHeader) || (budget && !budget->charge(size - oldSize))) {
            countRefusal(budget, size);
            return nullptr;
        }
    }
    auto *moved = static_cast<BlockHeader *>(std::realloc(header, sizeof(BlockHeader) + size));
    if (!moved) {
        if (budget && size > oldSize)
            budget->discharge(size - oldSize);
        countRefusal(nullptr, size);
        return nullptr;
    }
    countGranted(size);
    // A shrink is given back only after realloc succeeded, since a failure keeps the block at its
    // old size.
    if (budget && size < oldSize)
        budget->discharge(oldSize - size);
    moved->size = size;
    if (size > oldSize)
        self->m_held.fetch_add(size - oldSize, std::memory_order_relaxed);
    else
        self->m_held.fetch_sub(oldSize - size, std::memory_order_relaxed);
    return moved + 1;
}

void LibraryAllocator::release(void *user, void *block) {
    if (!block)
        return;
    BlockHeader *header = headerOf(block);
    if (header->budget)
        header->budget->discharge(header->size);
    // Must precede the free, as the size is read from the block's own header.
    static_cast<LibraryAllocator *>(user)->m_held.fetch_sub(header->size,
                                                            std::memory_order_relaxed);
    std::free(header);
}

} // namespace tt::extraction
