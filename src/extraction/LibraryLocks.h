#pragma once

#include <atomic>
#include <mutex>

namespace tt::extraction {

// The locks of one family of library contexts: a context made with them and its clones, which
// share its cache. The library takes them around every allocation, reference count, cache
// lookup and FreeType call, a few million times a second.
//
// Until the family is cloned, one thread alone works in it and nothing needs them: they are not
// taken, which saves a call and two atomic operations each time. Families share nothing, so
// each has its own locks: the threads of two files never wait for each other's allocations.
class LibraryLocks {
public:
    // The library's FZ_LOCK_MAX, checked where the library's header is seen.
    static constexpr int kCount = 3;

    // shared: taken from the start (for contexts whose use is not followed).
    explicit LibraryLocks(bool shared = false) : m_shared(shared) {}
    LibraryLocks(const LibraryLocks &) = delete;
    LibraryLocks &operator=(const LibraryLocks &) = delete;

    // From now on the locks are taken. Called on the thread that works in the family, outside
    // any library call (so that no lock it skipped is still held), before another thread may
    // work in the family.
    void share() { m_shared.store(true, std::memory_order_relaxed); }

    // The library's lock callbacks; user is the LibraryLocks.
    static void lock(void *user, int lock);
    static void unlock(void *user, int lock);

private:
    std::atomic<bool> m_shared;
    std::mutex m_mutexes[kCount];
};

} // namespace tt::extraction
