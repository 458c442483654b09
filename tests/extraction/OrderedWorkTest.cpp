// Items made on several threads, handed on in their order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "extraction/OrderedWork.h"

namespace tt::extraction {
namespace {

// Items that take longer the lower their number, so later ones are made first: they still
// reach deliver in order, never more than the window ahead, each once.
TEST(OrderedWorkTest, DeliversInOrderWithinTheWindow) {
    constexpr int kCount = 40, kWindow = 3;
    std::vector<std::atomic<int>> made(kCount);
    std::vector<int> delivered;
    std::atomic<int> ahead{0}, mostAhead{0};
    OrderedWork::Steps steps;
    steps.proceed = [] { return true; };
    steps.make = [&](int item, int) {
        const int now = ++ahead;
        for (int seen = mostAhead; now > seen && !mostAhead.compare_exchange_weak(seen, now);)
            ;
        std::this_thread::sleep_for(std::chrono::microseconds(50 * ((kCount - item) % 7)));
        ++made[item];
    };
    steps.deliver = [&](int item) {
        delivered.push_back(item);
        --ahead;
    };
    steps.drop = [](int) { FAIL() << "nothing is dropped without a stop"; };
    OrderedWork::run(kCount, 4, kWindow, steps);
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(delivered[i], i);
        EXPECT_EQ(made[i], 1);
    }
    EXPECT_LE(mostAhead, kWindow);
}

// The observer behind proceed and deliver need not be safe for threads: neither ever runs
// while the other, or another proceed, does, whichever thread asks or delivers. Deliveries
// take a moment, so that threads begin new items while one goes on.
TEST(OrderedWorkTest, ProceedAndDeliverNeverOverlap) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int asked = 0, delivered = 0; // plain on purpose: the thread checker sees any overlap
    const auto enter = [&] {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
    };
    OrderedWork::Steps steps;
    steps.proceed = [&] {
        enter();
        ++asked;
        --inside;
        return true;
    };
    steps.make = [](int, int) {};
    steps.deliver = [&](int) {
        enter();
        ++delivered;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
    };
    steps.drop = [](int) {};
    OrderedWork::run(200, 4, 8, steps);
    EXPECT_EQ(delivered, 200);
    EXPECT_EQ(asked, 400) << "asked before each item is begun and again before it is delivered";
    EXPECT_FALSE(overlapped);
}

// A stop: nothing is begun after it, and what was made but not handed on is dropped. An
// exception of any thread's step ends the run and comes out of run().
TEST(OrderedWorkTest, StopDropsWhatWasMadeAndExceptionsComeOut) {
    std::atomic<int> begun{0}, dropped{0};
    int delivered = 0;
    OrderedWork::Steps steps;
    steps.proceed = [&] { return delivered < 5; };
    steps.make = [&](int, int) { ++begun; };
    steps.deliver = [&](int) { ++delivered; };
    steps.drop = [&](int) { ++dropped; };
    OrderedWork::run(100, 3, 6, steps);
    EXPECT_EQ(delivered, 5);
    EXPECT_EQ(begun, 5 + dropped);
    EXPECT_LE(begun, 5 + 6);

    steps.proceed = [] { return true; };
    steps.make = [](int item, int) {
        if (item == 17)
            throw std::runtime_error("seventeen");
    };
    EXPECT_THROW(OrderedWork::run(100, 3, 6, steps), std::runtime_error);
}

} // namespace
} // namespace tt::extraction
