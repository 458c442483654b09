// Threads the process cannot start: the ordered work goes on with fewer threads, down to the
// calling one, and the extraction page's worker sequence refuses the start cleanly and stays
// usable. Run in a child whose default thread stack is larger than any address space.
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/OrderedWork.h"
#include "extraction/WorkerSequence.h"
#include "support/Subprocess.h"

namespace {

using tt::extraction::OrderedWork;
using tt::extraction::WorkerSequence;

// Every thread started from now on needs 64 TiB of stack: the start fails.
bool refuseThreads(std::size_t stackBytes = std::size_t{1} << 46) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    const bool set =
        pthread_attr_setstacksize(&attr, stackBytes) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    return set;
}

TEST(ThreadRefusedTest, OrderedWorkDeliversEveryItemInOrderOnTheCallingThread) {
    const tt::test::ProcessEnd end = tt::test::Subprocess::runInChild(
        [] {
            if (!refuseThreads())
                return 2;
            std::vector<int> delivered;
            OrderedWork::Steps steps;
            steps.proceed = [] { return true; };
            steps.make = [](int, int worker) {
                if (worker != 0)
                    throw std::logic_error("a helper ran");
            };
            steps.deliver = [&](int item) { delivered.push_back(item); };
            steps.drop = [](int) {};
            OrderedWork::run(20, 4, 8, steps);
            for (int i = 0; i < 20; ++i)
                if (delivered.size() != 20 || delivered[static_cast<std::size_t>(i)] != i)
                    return 1;
            return 0;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(end.finished);
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

TEST(ThreadRefusedTest, WorkerSequenceRefusesTheStartAndTakesTheNextOne) {
    const tt::test::ProcessEnd end = tt::test::Subprocess::runInChild(
        [] {
            if (!refuseThreads())
                return 2;
            bool refused = false;
            try {
                WorkerSequence::start([] {});
            } catch (const std::system_error &) {
                refused = true;
            }
            if (!refused || WorkerSequence::active() != 0)
                return 1;
            // Threads again: the next worker has its turn, not one after a lost ticket.
            if (!refuseThreads(std::size_t{1} << 20))
                return 2;
            std::atomic<bool> ran{false};
            WorkerSequence::start([&] { ran = true; });
            return WorkerSequence::wait_for_all(std::chrono::seconds(10)) && ran ? 0 : 3;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(end.finished);
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

} // namespace
