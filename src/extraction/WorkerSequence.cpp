/*
 * Runs submitted bodies one after another, each on a detached thread of its own, by a ticket
 * queue. A start takes the next ticket and counts the worker; its thread sleeps until serving
 * reaches that ticket, and its end raises serving and wakes the waiters. One process-wide record
 * under one mutex carries this state, and waiting for all workers sleeps on the same condition.
 */
#include "extraction/WorkerSequence.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace tt::extraction {

namespace {

struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
    int active = 0;
};

// Never destroyed: a worker may still be leaving while static objects are torn down.
Turns &turns() {
    static Turns *instance = new Turns;
    return *instance;
}

} // namespace

void WorkerSequence::start(std::function<void()> body) {
    Turns &t = turns();
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(t.mutex);
        ticket = t.nextTicket++;
        ++t.active;
    }
    std::thread worker;
    try {
        worker = std::thread([ticket, body = std::move(body)] {
            Turns &t = turns();
            {
                std::unique_lock lock(t.mutex);
                t.changed.wait(lock, [&] { return t.serving == ticket; });
            }
            try {
                body();
            } catch (const std::exception &error) {
                std::fprintf(stderr, "+ WorkerSequence: worker: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "+ WorkerSequence: worker: unexpected error\n");
            }
            {
                std::lock_guard lock(t.mutex);
                // Reached after a throw too, as the handlers above swallow it. With tickets 0 and
                // 1 given out, the end of 0 sets serving to 1, which lets worker 1 begin.
                ++t.serving;
                --t.active;
            }
            t.changed.notify_all();
        });
    } catch (const std::system_error &) {
        // Starts come from one thread, so the ticket is still the last one given out.
        {
            std::lock_guard lock(t.mutex);
            // A ticket without a thread would hold up every later one, as nobody would raise
            // serving past it.
            --t.nextTicket;
            --t.active;
        }
        t.changed.notify_all();
        throw;
    }
    worker.detach();
}

bool WorkerSequence::wait_for_all(std::chrono::milliseconds timeout) {
    Turns &t = turns();
    std::unique_lock lock(t.mutex);
    // The wait releases the mutex, so ending workers can lower the count.
    return t.changed.wait_for(lock, timeout, [&] { return t.active == 0; });
}

int WorkerSequence::active() {
    Turns &t = turns();
    std::lock_guard lock(t.mutex);
    return t.active;
}

} // namespace tt::extraction
