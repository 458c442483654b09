#include "extraction/LibraryContext.h"

#include <mutex>

#include "extraction/LibraryAllocator.h"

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

fz_context *LibraryContext::make(LibraryAllocator *allocator, std::size_t store) {
    // Contexts made without an allocator of their own still have their memory counted.
    static LibraryAllocator processAllocator;
    LibraryAllocator *chosen = allocator ? allocator : &processAllocator;
    // The library keeps a copy of the functions.
    const fz_alloc_context functions = {chosen, LibraryAllocator::allocate,
                                        LibraryAllocator::reallocate, LibraryAllocator::release};
    return fz_new_context(&functions, &g_locksContext, store);
}

fz_context *LibraryContext::clone(fz_context *owner) {
    return owner ? fz_clone_context(owner) : nullptr;
}

} // namespace tt::extraction
