/*
 * Makes library contexts that share one process-wide set of mutexes, which the library locks and
 * unlocks by number through the two callbacks.
 */
#include "extraction/LibraryContext.h"

#include <mutex>

extern "C" {
#include <mupdf/fitz.h>
}

namespace tt::extraction {

namespace {

std::mutex g_libraryLocks[FZ_LOCK_MAX];

void lockLibrary(void *, int lock) {
    g_libraryLocks[lock].lock();
}
void unlockLibrary(void *, int lock) {
    g_libraryLocks[lock].unlock();
}

const fz_locks_context g_locksContext = {nullptr, lockLibrary, unlockLibrary};

} // namespace

fz_context *LibraryContext::make() {
    return fz_new_context(nullptr, &g_locksContext, kStoreSize);
}

fz_context *LibraryContext::clone(fz_context *owner) {
    // A null owner gives null, without a call into the library.
    return owner ? fz_clone_context(owner) : nullptr;
}

} // namespace tt::extraction
