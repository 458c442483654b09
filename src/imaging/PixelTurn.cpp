// Quarter turns and mirrors of a raster, pixel for pixel.
#include "imaging/PixelTurn.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tt::imaging {

namespace {

// Where source pixel (x, y) lands is affine in x and y: (0, 0) goes to (px, py), a step of x
// to (xx, xy), a step of y to (yx, yy). Followed through the mirror and each clockwise turn,
// which takes (x, y) of a raster W wide and H high to (H - 1 - y, x).
struct Landing {
    std::int64_t px = 0, py = 0;
    std::int64_t xx = 1, xy = 0;
    std::int64_t yx = 0, yy = 1;
};

Landing landing(const Orientation &orientation, std::int64_t w, std::int64_t h) {
    Landing l;
    if (!orientation.turnable())
        return l;
    std::int64_t curW = w, curH = h;
    if (orientation.mirrored) {
        l.px = curW - 1 - l.px;
        l.xx = -l.xx;
        l.yx = -l.yx;
    }
    for (int t = 0; t < orientation.turns; ++t) {
        l = {curH - 1 - l.py, l.px, -l.xy, l.xx, -l.yy, l.yx};
        std::swap(curW, curH);
    }
    return l;
}

} // namespace

std::uint64_t PixelTurn::bytesFor(std::int32_t w, std::int32_t h, std::int32_t bytesPerPixel) {
    if (w <= 0 || h <= 0 || bytesPerPixel <= 0)
        return 0;
    const auto bytes = static_cast<unsigned __int128>(w) * static_cast<unsigned>(h) *
                       static_cast<unsigned>(bytesPerPixel);
    if (bytes > std::numeric_limits<std::size_t>::max() / 2)
        return 0;
    return static_cast<std::uint64_t>(bytes);
}

void PixelTurn::turnedSize(const Orientation &orientation, std::int32_t w, std::int32_t h,
                           std::int32_t &turnedW, std::int32_t &turnedH) {
    const bool swap = orientation.swapsSides();
    turnedW = swap ? h : w;
    turnedH = swap ? w : h;
}

void PixelTurn::mapPoint(const Orientation &orientation, std::int64_t w, std::int64_t h,
                         std::int64_t x, std::int64_t y, std::int64_t &turnedX,
                         std::int64_t &turnedY) {
    const Landing l = landing(orientation, w, h);
    turnedX = l.px + x * l.xx + y * l.yx;
    turnedY = l.py + x * l.xy + y * l.yy;
}

void PixelTurn::turn(const Orientation &orientation, const std::uint8_t *source, std::int32_t w,
                     std::int32_t h, std::int32_t bytesPerPixel, std::int64_t stride,
                     std::span<std::uint8_t> target) {
    const std::uint64_t bytes = bytesFor(w, h, bytesPerPixel);
    if (bytes == 0 || target.size() < bytes)
        return;
    const std::int64_t bpp = bytesPerPixel;
    const std::int64_t rowBytes = static_cast<std::int64_t>(w) * bpp;
    if (!orientation.turnable()) {
        for (std::int32_t y = 0; y < h; ++y)
            std::memcpy(target.data() + y * rowBytes, source + y * stride,
                        static_cast<std::size_t>(rowBytes));
        return;
    }
    std::int32_t turnedW = 0, turnedH = 0;
    turnedSize(orientation, w, h, turnedW, turnedH);
    const auto [px, py, xx, xy, yx, yy] = landing(orientation, w, h);
    // In bytes of the target: a step across its rows is bpp, down them turnedW * bpp.
    const std::int64_t targetRow = static_cast<std::int64_t>(turnedW) * bpp;
    const std::int64_t stepX = xx * bpp + xy * targetRow;
    const std::int64_t stepY = yx * bpp + yy * targetRow;
    std::uint8_t *origin = target.data() + px * bpp + py * targetRow;
    // A quarter turn writes each source row down a column of the target: in blocks of rows and
    // columns, the target rows a block touches stay in the cache. A mirror or a half turn
    // writes rows whole, and goes row by row.
    const std::int32_t block = orientation.swapsSides() ? 16 : std::max(w, 1);
    const auto copy = [&](auto pixelBytes) {
        constexpr std::int64_t kBytes = decltype(pixelBytes)::value;
        const std::int64_t size = kBytes ? kBytes : bpp;
        for (std::int32_t by = 0; by < h; by += block) {
            const std::int32_t yEnd = std::min(h, by + block);
            for (std::int32_t bx = 0; bx < w; bx += block) {
                const std::int32_t xEnd = std::min(w, bx + block);
                for (std::int32_t y = by; y < yEnd; ++y) {
                    const std::uint8_t *in = source + y * stride + bx * size;
                    std::uint8_t *out = origin + y * stepY + bx * stepX;
                    for (std::int32_t x = bx; x < xEnd; ++x, out += stepX, in += size)
                        std::memcpy(out, in, static_cast<std::size_t>(size));
                }
            }
        }
    };
    // Copies of a size known to the compiler are a move or two, not a call.
    switch (bpp) {
    case 1:
        copy(std::integral_constant<std::int64_t, 1>{});
        break;
    case 2:
        copy(std::integral_constant<std::int64_t, 2>{});
        break;
    case 3:
        copy(std::integral_constant<std::int64_t, 3>{});
        break;
    case 4:
        copy(std::integral_constant<std::int64_t, 4>{});
        break;
    case 6:
        copy(std::integral_constant<std::int64_t, 6>{});
        break;
    default:
        copy(std::integral_constant<std::int64_t, 0>{});
    }
}

} // namespace tt::imaging
