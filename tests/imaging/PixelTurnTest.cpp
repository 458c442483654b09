// Turned rasters of every pixel size, against where each pixel's own mapping says it lands:
// the copy in blocks, its sizes known to the compiler or not, moves every pixel whole.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/PixelTurn.h"

using tt::imaging::Orientation;
using tt::imaging::PixelTurn;

namespace {

TEST(PixelTurnTest, EveryPixelOfEverySizeLandsWhereItsTurnTakesIt) {
    // Sides that are no multiple of a block, and a row stride with padding.
    const std::int32_t w = 37, h = 23;
    for (std::int32_t bpp : {1, 2, 3, 4, 5, 6}) {
        const std::int64_t stride = w * bpp + 7;
        std::vector<std::uint8_t> source(static_cast<std::size_t>(stride * h));
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
        for (bool mirrored : {false, true})
            for (int turns = 0; turns < 4; ++turns) {
                const Orientation facing{Orientation::Kind::Quarter, mirrored, turns};
                SCOPED_TRACE(facing.name() + ", " + std::to_string(bpp) + " bytes a pixel");
                std::vector<std::uint8_t> target(PixelTurn::bytesFor(w, h, bpp));
                PixelTurn::turn(facing, source.data(), w, h, bpp, stride, target);
                std::int32_t tw = 0, th = 0;
                PixelTurn::turnedSize(facing, w, h, tw, th);
                ASSERT_EQ(std::int64_t(tw) * th, std::int64_t(w) * h);
                for (std::int32_t y = 0; y < h; ++y)
                    for (std::int32_t x = 0; x < w; ++x) {
                        std::int64_t tx = 0, ty = 0;
                        PixelTurn::mapPoint(facing, w, h, x, y, tx, ty);
                        ASSERT_TRUE(tx >= 0 && tx < tw && ty >= 0 && ty < th) << x << "," << y;
                        for (std::int32_t b = 0; b < bpp; ++b)
                            ASSERT_EQ(target[std::size_t((ty * tw + tx) * bpp + b)],
                                      source[std::size_t(y * stride + x * bpp + b)])
                                << x << "," << y;
                    }
            }
    }
}

} // namespace
