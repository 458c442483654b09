#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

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

// A share larger than the whole budget is refused at once; one that fits waits until the
// others leave room, so the sum never passes the budget.
TEST(MemoryBudgetTest, WaitsForRoomAndRefusesWhatCanNeverFit) {
    MemoryBudget budget(100);
    EXPECT_FALSE(MemoryBudget::take(&budget, 101));
    std::optional<MemoryBudget::Share> first = MemoryBudget::take(&budget, 70);
    ASSERT_TRUE(first);
    std::atomic<bool> second{false};
    std::thread waiter([&] {
        std::optional<MemoryBudget::Share> share = MemoryBudget::take(&budget, 50);
        second = share.has_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second.load()) << "70 + 50 passed a budget of 100";
    first.reset();
    waiter.join();
    EXPECT_TRUE(second.load());
    // Everything was given back: the whole budget is there again.
    EXPECT_TRUE(MemoryBudget::take(&budget, 100));
    // No budget grants anything.
    EXPECT_TRUE(MemoryBudget::take(nullptr, ~std::uint64_t{0}));
}

} // namespace
