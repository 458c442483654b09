// The tile groups of a page, from placements a generator makes with fixed seeds: whatever the
// boxes and sizes say, every group found covers its picture exactly once, and a page of lying
// numbers costs no time.
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/TileGroups.h"

using tt::extraction::ImageFacts;
using tt::extraction::PagePlacement;
using tt::extraction::TileGroup;
using tt::extraction::TileGroups;
using tt::imaging::Orientation;

namespace {

// Placements of a page and the facts of their objects.
struct Page {
    std::vector<PagePlacement> placements;
    std::map<int, ImageFacts> facts;

    void add(int object, int w, int h, double x0, double y0, double x1, double y1,
             Orientation facing = {Orientation::Kind::Quarter}) {
        PagePlacement p;
        p.object = object;
        p.orientation = facing;
        p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
        placements.push_back(p);
        ImageFacts f;
        f.width = w;
        f.height = h;
        f.colorSpace = "DeviceRGB";
        f.components = 3;
        f.bitsPerComponent = 8;
        facts[object] = f;
    }
    std::vector<TileGroup> groups() const {
        return TileGroups::ofPage(1, placements, [&](int num, ImageFacts &f) {
            const auto it = facts.find(num);
            if (it == facts.end())
                return false;
            f = it->second;
            return true;
        });
    }
};

// Each group's pieces lie inside its picture and cover every pixel once.
void expectCoveredOnce(const TileGroup &group) {
    ASSERT_GT(group.width, 0);
    ASSERT_GT(group.height, 0);
    ASSERT_LE(std::int64_t(group.width) * group.height, std::int64_t(1) << 26);
    std::vector<int> covered(std::size_t(group.width) * std::size_t(group.height), 0);
    for (const TileGroup::Piece &p : group.pieces) {
        ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.width <= group.width &&
                    p.y + p.height <= group.height);
        for (int y = p.y; y < p.y + p.height; ++y)
            for (int x = p.x; x < p.x + p.width; ++x)
                ++covered[std::size_t(y) * std::size_t(group.width) + std::size_t(x)];
    }
    for (int c : covered)
        ASSERT_EQ(c, 1);
}

TEST(TileGroupsTest, RandomPlacementsGiveOnlyGroupsThatCoverTheirPictureOnce) {
    const Orientation facings[] = {{Orientation::Kind::Quarter, false, 0},
                                   {Orientation::Kind::Quarter, false, 1},
                                   {Orientation::Kind::Quarter, true, 3}};
    int joined = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(random);
        };
        Page page;
        // A grid of pieces at one pixel a point, some of them moved, resized or lying.
        const Orientation facing = facings[seed % 3];
        const int columns = pick(1, 4), rows = pick(1, 5);
        std::vector<int> widths;
        for (int c = 0; c < columns; ++c)
            widths.push_back(pick(1, 12));
        int object = 10, y = 0;
        for (int r = 0; r < rows; ++r) {
            const int h = pick(1, 12);
            int x = 0;
            for (int c = 0; c < columns; ++c) {
                const int w = pick(0, 14) == 0 ? pick(1, 12) : widths[std::size_t(c)];
                double shift = pick(0, 9) == 0 ? pick(-3, 3) : 0;
                int storedW = facing.swapsSides() ? h : w, storedH = facing.swapsSides() ? w : h;
                if (pick(0, 19) == 0)
                    storedW = pick(0, 1) ? 0 : std::numeric_limits<int>::max();
                page.add(object++, storedW, storedH, x + shift, y, x + w + shift, y + h, facing);
                x += w;
            }
            y += h;
        }
        if (pick(0, 9) == 0) // one drawn twice is no piece
            page.placements.push_back(page.placements.front());
        for (const TileGroup &group : page.groups()) {
            SCOPED_TRACE(seed);
            expectCoveredOnce(group);
            ++joined;
        }
    }
    // The generator makes joinable pages often enough for the check to mean something.
    EXPECT_GT(joined, 40);
}

// Boxes of no size, of no number and of lying sizes, and a page of more images than are
// searched: nothing found, at once.
TEST(TileGroupsTest, LyingNumbersGiveNoGroup) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = 1e300;
    Page lying;
    lying.add(1, 10, 10, 0, 0, 10, 10);
    lying.add(2, 10, 10, 10, 0, 10, 10);
    lying.add(3, 10, 10, nan, 0, nan, 10);
    lying.add(4, 10, 10, 0, 0, huge, huge);
    lying.add(5, 1 << 30, 1 << 30, 20, 0, 30, 10);
    lying.add(6, 10, 10, 30, 0, 40, 10, {Orientation::Kind::Skewed});
    EXPECT_TRUE(lying.groups().empty());

    Page crowded;
    for (int i = 0; i <= static_cast<int>(TileGroups::kMaxPieces); ++i)
        crowded.add(i + 1, 1, 1, i, 0, i + 1, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(crowded.groups().empty());
    Page strip;
    for (int i = 0; i < static_cast<int>(TileGroups::kMaxPieces); ++i)
        strip.add(i + 1, 1, 1, i, 0, i + 1, 1);
    ASSERT_EQ(strip.groups().size(), 1u);
    EXPECT_EQ(strip.groups()[0].width, static_cast<int>(TileGroups::kMaxPieces));
    // A generous ceiling only a hang crosses.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

} // namespace
