#pragma once

#include <functional>

namespace tt::extraction {

// Items 0..count-1 made on several threads and handed on one at a time in their order: make
// runs on any of the threads, for several items at once; deliver runs for one item at a time,
// item i only after item i-1, on whichever thread finds item i made. At most window items are
// made ahead of the one delivered next, which bounds the memory they hold.
//
// proceed is asked before each item is begun and again before it is delivered, never at the
// same time as another proceed or a deliver; once it says no, no item is begun any more, and the
// items made but not yet delivered are dropped undelivered (drop is called for them). Exceptions of
// make, deliver or drop end the run on every thread and are thrown again by run.
class OrderedWork {
public:
    struct Steps {
        std::function<bool()> proceed;
        // worker: 0..threads-1, the thread's own number, for state kept per thread.
        std::function<void(int item, int worker)> make;
        std::function<void(int item)> deliver;
        std::function<void(int item)> drop;
    };

    // Runs on threads threads, the calling thread being one of them, and returns when every
    // item is delivered or dropped.
    static void run(int count, int threads, int window, const Steps &steps);
};

} // namespace tt::extraction
