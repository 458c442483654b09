#include "extraction/LibraryContext.h"

#include "extraction/LibraryAllocator.h"
#include "extraction/LibraryLocks.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace tt::extraction {

fz_context *LibraryContext::make(LibraryAllocator *allocator, std::size_t store,
                                 LibraryLocks *locks) {
    // Contexts made without an allocator of their own still have their memory counted.
    static LibraryAllocator processAllocator;
    LibraryAllocator *chosen = allocator ? allocator : &processAllocator;
    // The library keeps a copy of the functions.
    const fz_alloc_context functions = {chosen, LibraryAllocator::allocate,
                                        LibraryAllocator::reallocate, LibraryAllocator::release};
    // Contexts whose use nobody follows share locks that are always taken.
    static LibraryLocks processLocks(true);
    // The library keeps a copy of this too.
    const fz_locks_context lockFunctions = {locks ? locks : &processLocks, LibraryLocks::lock,
                                            LibraryLocks::unlock};
    return fz_new_context(&functions, &lockFunctions, store);
}

fz_context *LibraryContext::clone(fz_context *owner) {
    if (!owner)
        return nullptr;
    if (owner->locks.lock == LibraryLocks::lock)
        static_cast<LibraryLocks *>(owner->locks.user)->share();
    return fz_clone_context(owner);
}

} // namespace tt::extraction
