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

// Never dropped: a clone may still be in use on a worker while the process ends.
fz_context *base() {
    static fz_context *const context =
        fz_new_context(nullptr, &g_locksContext, LibraryContext::kStoreSize);
    return context;
}

} // namespace

fz_context *LibraryContext::make() {
    fz_context *shared = base();
    return shared ? fz_clone_context(shared) : nullptr;
}

} // namespace tt::extraction
