/*
 * Pins down the text helpers that recovery reads PDF bytes with: number reading that yields 0 or a
 * clamped value for unusable input, substring tests, and cuts that stay inside the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "recovery/PdfTextRules.h"

namespace tt::recovery::text {
namespace {

TEST(NumberRuleTest, ReadsSignedDecimalAfterWhiteSpace) {
    const struct {
        std::string text;
        // Values clamp at the 32-bit limits: 2147483648 gives 2147483647. The minimum is spelled
        // -2147483647 - 1 because 2147483648 does not fit an int. In the last row the length 3
        // keeps the zero byte and the 2 behind it, and reading stops at that byte with 4, not 42.
        std::int32_t value;
    } cases[] = {
        {"12", 12},
        {"  \t 7 0 R", 7},
        {"+5", 5},
        {"-3 0 R", -3},
        {"", 0},
        {"endobj 7", 0},
        {"-", 0},
        {"/12", 0},
        {"0012x", 12},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
        {std::string("4\0"
                     "2",
                     3),
         4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(SpanTextTest, ContainsAfterStartSkipsAStringThatOpensTheText) {
    EXPECT_TRUE(containsAfterStart("1 0 obj <</Type/Page>>", "Type/Page"));
    EXPECT_FALSE(containsAfterStart("trailer <</Root 1 0 R>>", "trailer"));
    EXPECT_TRUE(contains("trailer <</Root 1 0 R>>", "trailer"));
    // Only the first occurrence decides.
    EXPECT_FALSE(containsAfterStart("trailer trailer", "trailer"));
    EXPECT_FALSE(contains("short", "longer needle"));
}

TEST(SpanTextTest, WindowAndZeroCutStayInsideTheText) {
    EXPECT_EQ(window("abcdef", 2, 10), "cdef");
    EXPECT_EQ(window("abcdef", 6, 10), "");
    EXPECT_EQ(window("abcdef", 60, 10), "");
    // Without the explicit length 5 the view would itself end at the zero byte, and the cut would
    // go untested.
    EXPECT_EQ(upToZero(std::string_view("ab\0cd", 5)), "ab");
    EXPECT_EQ(upToZero(""), "");
}

} // namespace
} // namespace tt::recovery::text
