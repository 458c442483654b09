#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/MemoryBudget.h"

using tt::platform::MemoryBudget;

namespace {

TEST(MemoryBudgetTest, ParsesSizesWithTheirSuffixes) {
    struct Case {
        const char *text;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"1073741824", 1073741824ull},
        {"512M", 512ull << 20},
        {"512m", 512ull << 20},
        {"2G", 2ull << 30},
        {"2GB", 2ull << 30},
        {"64k", 64ull << 10},
        {"1T", 1ull << 40},
        {"100b", 100},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-1G", std::nullopt},
        {"1.5G", std::nullopt},
        {"12Q", std::nullopt},
        {"1G ", std::nullopt},
        {"99999999999T", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        // Past 2^64 the digits would wrap to 1; past 2^63 is refused, 2^63 itself taken.
        {"18446744073709551617", std::nullopt},
        {"9223372036854775809", std::nullopt},
        {"9223372036854775808", 1ull << 63},
        {"8388608T", 1ull << 63},
        {"8388609T", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MemoryBudget::parseSize(c.text), c.bytes) << c.text;
}

// Whether the thread tid is asleep in the kernel now, as /proc says: its state is S.
bool asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), {}};
    // "tid (name) S ...": the name may hold spaces and parentheses; the state follows the last.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A share larger than the whole budget is refused at once; one that fits waits until the
// others leave room, so the sum never passes the budget. The first share is given back only
// once the second's thread has gone into take() and fallen asleep there: nothing else on its
// way puts it to sleep, so a budget that let it through comes back out first and is caught,
// however slowly the machine runs.
TEST(MemoryBudgetTest, WaitsForRoomAndRefusesWhatCanNeverFit) {
    MemoryBudget budget(100);
    EXPECT_FALSE(MemoryBudget::take(&budget, 101));
    std::optional<MemoryBudget::Share> first = MemoryBudget::take(&budget, 70);
    ASSERT_TRUE(first);
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> granted{false};
    std::thread thread([&] {
        waiter = gettid();
        std::optional<MemoryBudget::Share> share = MemoryBudget::take(&budget, 50);
        granted = share.has_value();
        returned = true;
    });
    while (!returned && !(waiter != 0 && asleep(waiter)))
        std::this_thread::yield();
    EXPECT_FALSE(returned.load()) << "70 + 50 passed a budget of 100";
    first.reset();
    thread.join();
    EXPECT_TRUE(granted.load());
    // Everything was given back: the whole budget is there again.
    EXPECT_TRUE(MemoryBudget::take(&budget, 100));
    // No budget grants anything.
    EXPECT_TRUE(MemoryBudget::take(nullptr, ~std::uint64_t{0}));
}

// The allocator's charges answer at once and never pass the bound; what a thread allocates in
// a share's Draw is inside the share, so a picture's bytes are counted once however they come.
TEST(MemoryBudgetTest, ChargesAreRefusedPastTheBoundAndDrawFromTheShareInScope) {
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.charge(60));
    EXPECT_FALSE(budget.charge(41));
    EXPECT_EQ(budget.used(), 60u);
    // A share that can't fit now is refused at once by tryTake.
    EXPECT_FALSE(MemoryBudget::tryTake(&budget, 50));
    budget.discharge(60);
    std::optional<MemoryBudget::Share> share = MemoryBudget::tryTake(&budget, 50);
    ASSERT_TRUE(share);
    EXPECT_EQ(budget.used(), 50u);
    {
        const MemoryBudget::Share::Draw draw(&*share);
        EXPECT_TRUE(budget.charge(30)); // from the share
        EXPECT_EQ(budget.used(), 50u);
        EXPECT_TRUE(budget.charge(40)); // 20 from the share, 20 more
        EXPECT_EQ(budget.used(), 70u);
        EXPECT_FALSE(budget.charge(31));
        EXPECT_EQ(budget.used(), 70u);
    }
    // Outside the scope nothing is drawn from it.
    EXPECT_TRUE(budget.charge(30));
    EXPECT_EQ(budget.used(), 100u);
    budget.discharge(30);
    // The share goes; what was drawn from it stays charged until freed.
    share.reset();
    EXPECT_EQ(budget.used(), 70u);
    budget.discharge(70);
    EXPECT_EQ(budget.used(), 0u);
}

// A share waits only while other shares may give room back: with none out, what holds the
// room (the library's own memory) is not waited for long.
TEST(MemoryBudgetTest, NoShareWaitsForMemoryNoShareHolds) {
    MemoryBudget budget(100);
    ASSERT_TRUE(budget.charge(80));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MemoryBudget::take(&budget, 30));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    budget.discharge(80);
    EXPECT_TRUE(MemoryBudget::take(&budget, 30));
}

} // namespace
