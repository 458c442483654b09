#pragma once

#include <new>

#include <pthread.h>

namespace tt::imaging {

// One T per thread, made on the thread's first call and deleted when the thread ends.
// A thread_local object with a destructor would have glibc register that destructor on first
// use, and glibc aborts the process when that small registration can't be allocated. Here the
// thread holds only a plain pointer, the destructor is a pthread key's (registered once per
// process, its slots preallocated per thread), and every allocation on the first call is one
// the caller can report: nullptr when memory can't be had.
template <typename T> T *perThread() noexcept {
    struct Key {
        pthread_key_t key{};
        bool made = pthread_key_create(&key, [](void *p) { delete static_cast<T *>(p); }) == 0;
    };
    // Never deleted: the key lives as long as the process, and a trivial destructor registers
    // nothing at exit.
    static Key key;
    thread_local T *t_state = nullptr;
    if (t_state)
        return t_state;
    if (!key.made)
        return nullptr;
    T *state = new (std::nothrow) T();
    if (!state)
        return nullptr;
    if (pthread_setspecific(key.key, state) != 0) {
        delete state;
        return nullptr;
    }
    t_state = state;
    return state;
}

} // namespace tt::imaging
