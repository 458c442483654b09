// The orientation read from a placement matrix, as content streams write them.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "imaging/Orientation.h"

using tt::imaging::Orientation;

namespace {

// The pair (a, b) is where the x axis goes and (c, d) where the y axis goes. In a name the mirror
// comes before the turn: mirroring gives (-300, 0) and (0, 200), and half a turn more gives (300,
// 0) and (0, -200), the mirror-turn-180 row.
struct Case {
    const char *what;
    double a, b, c, d;
    const char *name;
};

// Matrices with y down, as the page's pixels have it.
TEST(OrientationTest, NamesEachPlacementAsThePageShowsIt) {
    // Degrees to radians. The cosine of 90 * r is not exactly zero in doubles, so the computed
    // quarter turn needs some tolerance to be named turn-90.
    const double r = std::numbers::pi / 180;
    const Case cases[] = {
        {"scaled", 300, 0, 0, 200, "upright"},
        {"a turn computed in floating point", 300 * std::cos(90 * r), 300 * std::sin(90 * r),
         -200 * std::sin(90 * r), 200 * std::cos(90 * r), "turn-90"},
        {"a quarter turn written with a few decimals", 0.0001, 612, -792, 0.0002, "turn-90"},
        {"a hair short of a full turn", 300 * std::cos(359.99 * r), 300 * std::sin(359.99 * r),
         -200 * std::sin(359.99 * r), 200 * std::cos(359.99 * r), "upright"},
        {"upside down", -300, 0, 0, -200, "turn-180"},
        {"a quarter the other way", 0, -300, 200, 0, "turn-270"},
        {"mirrored", -300, 0, 0, 200, "mirror"},
        {"flipped top to bottom", 300, 0, 0, -200, "mirror-turn-180"},
        {"transposed", 0, 300, 200, 0, "mirror-turn-270"},
        {"turned by 30 degrees", 300 * std::cos(30 * r), 300 * std::sin(30 * r),
         -200 * std::sin(30 * r), 200 * std::cos(30 * r), "turn-30.0"},
        {"mirrored and turned by 45", -300 * std::cos(45 * r), -300 * std::sin(45 * r),
         -200 * std::sin(45 * r), 200 * std::cos(45 * r), "mirror-turn-45.0"},
        {"skewed", 300, 0, 100, 200, "skewed"},
        {"collapsed to a line", 300, 0, 0, 0, "skewed"},
        {"a lying number", NAN, 0, 0, 200, "skewed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Orientation::ofMatrix(c.a, c.b, c.c, c.d).name(), c.name) << c.what;
    // An orientation built without a matrix has a name of its own, distinct from the skewed that
    // unusable matrices get.
    EXPECT_EQ(Orientation{}.name(), "-");
}

} // namespace
