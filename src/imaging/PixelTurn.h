#pragma once

#include <cstdint>
#include <span>

#include "imaging/Orientation.h"

namespace tt::imaging {

// Turns and mirrors a raster by an orientation's quarter turns: the pixels as the page shows
// them. The caller gives the room (bytesFor), so that it can take it from the run's memory
// bound first.
class PixelTurn {
public:
    // Bytes of the turned raster of w x h pixels of bytesPerPixel; 0 when that passes what an
    // allocation can hold.
    static std::uint64_t bytesFor(std::int32_t w, std::int32_t h, std::int32_t bytesPerPixel);
    // The size of the turned raster.
    static void turnedSize(const Orientation &orientation, std::int32_t w, std::int32_t h,
                           std::int32_t &turnedW, std::int32_t &turnedH);
    // Where pixel (x, y) of a raster w x h lands once turned.
    static void mapPoint(const Orientation &orientation, std::int64_t w, std::int64_t h,
                         std::int64_t x, std::int64_t y, std::int64_t &turnedX,
                         std::int64_t &turnedY);
    // Writes the h rows of w pixels at source (stride bytes apart) into target, packed, turned
    // (a raster that is not turnable is copied as it is). target holds bytesFor(w, h, bpp).
    static void turn(const Orientation &orientation, const std::uint8_t *source, std::int32_t w,
                     std::int32_t h, std::int32_t bytesPerPixel, std::int64_t stride,
                     std::span<std::uint8_t> target);
};

} // namespace tt::imaging
