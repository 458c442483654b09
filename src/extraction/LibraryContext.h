#pragma once

struct fz_context;

namespace tt::extraction {

// The PDF library's contexts. A context serves one thread, and each has a cache of decoded
// images and fonts; a context of its own per pass would give every parallel pass a cache of
// its own, so that the memory they hold together grows with the number of passes. Every
// context is therefore a clone of one base context made on first use (with the lock
// functions a shared cache needs): the clones share its cache, whose size bounds them all.
class LibraryContext {
public:
    // Decoded images and fonts kept for all passes together: a quarter of the library's
    // default. The cache outlives the passes, so over a batch it fills up to this size with
    // what closed documents left there, pushed out as room is needed.
    static constexpr unsigned long kStoreSize = 64ul << 20;

    // A new context for the calling thread, sharing the cache; nullptr when the library could
    // not make one. The caller drops it with fz_drop_context.
    static fz_context *make();
};

} // namespace tt::extraction
