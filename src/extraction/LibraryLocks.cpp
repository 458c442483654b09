/*
 * Passes the library's numbered lock calls to one family's mutexes, or skips them while the family
 * is unshared. Lock and unlock must see the same m_shared value.
 */
#include "extraction/LibraryLocks.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace tt::extraction {

static_assert(LibraryLocks::kCount == FZ_LOCK_MAX);

void LibraryLocks::lock(void *user, int lock) {
    auto *self = static_cast<LibraryLocks *>(user);
    if (self->m_shared.load(std::memory_order_relaxed))
        self->m_mutexes[lock].lock();
}

void LibraryLocks::unlock(void *user, int lock) {
    auto *self = static_cast<LibraryLocks *>(user);
    if (self->m_shared.load(std::memory_order_relaxed))
        self->m_mutexes[lock].unlock();
}

} // namespace tt::extraction
