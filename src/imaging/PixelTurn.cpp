// Quarter turns and mirrors of a raster, pixel for pixel.
#include "imaging/PixelTurn.h"

#include <cstring>
#include <limits>

namespace tt::imaging {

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
    // Where source pixel (x, y) lands is affine in x and y: follow (0, 0) and the two unit
    // steps through the mirror and each clockwise turn, which takes (x, y) of a raster W wide
    // and H high to (H - 1 - y, x).
    std::int64_t px = 0, py = 0; // where (0, 0) lands
    std::int64_t xx = 1, xy = 0; // the step of x + 1
    std::int64_t yx = 0, yy = 1; // the step of y + 1
    std::int64_t curW = w, curH = h;
    if (orientation.mirrored) {
        px = curW - 1 - px;
        xx = -xx;
        yx = -yx;
    }
    for (int t = 0; t < orientation.turns; ++t) {
        const std::int64_t npx = curH - 1 - py, npy = px;
        const std::int64_t nxx = -xy, nxy = xx;
        const std::int64_t nyx = -yy, nyy = yx;
        px = npx, py = npy, xx = nxx, xy = nxy, yx = nyx, yy = nyy;
        std::swap(curW, curH);
    }
    // In bytes of the target: a step across its rows is bpp, down them turnedW * bpp.
    const std::int64_t targetRow = static_cast<std::int64_t>(turnedW) * bpp;
    const std::int64_t stepX = xx * bpp + xy * targetRow;
    const std::int64_t stepY = yx * bpp + yy * targetRow;
    std::uint8_t *origin = target.data() + px * bpp + py * targetRow;
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t *row = source + y * stride;
        std::uint8_t *out = origin + y * stepY;
        if (bpp == 1) {
            for (std::int32_t x = 0; x < w; ++x, out += stepX)
                *out = row[x];
        } else {
            for (std::int32_t x = 0; x < w; ++x, out += stepX)
                std::memcpy(out, row + x * bpp, static_cast<std::size_t>(bpp));
        }
    }
}

} // namespace tt::imaging
