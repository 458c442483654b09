#pragma once

#include <cstddef>

struct fz_context;

namespace tt::extraction {

class LibraryAllocator;
class LibraryLocks;

// The PDF library's contexts. A context serves one thread, and each has a cache of decoded
// images and fonts. A pass (one document) has a context of its own; the helper threads that
// work on the same document use clones of it, which share its cache. Passes do not share
// contexts: the library keeps one object per standard font in a context's font cache and fills
// that font's glyph tables lazily, without a lock, so two documents using one font on two
// threads at once corrupted the heap now and then.
class LibraryContext {
public:
    // Decoded images and fonts kept for one pass and its helpers: a quarter of the library's
    // default.
    static constexpr unsigned long kStoreSize = 64ul << 20;

    // A new context with a cache of store bytes of its own, allocating through allocator (which
    // must outlive it and its clones; null: one of the process's, charged to no budget); nullptr
    // when the library could not make one. The caller drops it with fz_drop_context.
    //
    // To make a run's stop end the library's work, give allocator the run's control
    // (LibraryAllocator::set_run_control): every allocation after the stop is refused, which
    // ends a decode or a render at its next allocation with the library's memory error; tell
    // that from the bound by LibraryAllocator::refusals_on_this_thread().
    //
    // locks (which must outlive the context and its clones, null: the process's, always taken)
    // serve the context and its clones.
    static fz_context *make(LibraryAllocator *allocator = nullptr, std::size_t store = kStoreSize,
                            LibraryLocks *locks = nullptr);
    // A context for another thread working on owner's document, sharing owner's cache; nullptr
    // when the library could not make one. Called on owner's thread, before the other thread
    // starts work: from here on the family's locks are taken.
    static fz_context *clone(fz_context *owner);
};

} // namespace tt::extraction
