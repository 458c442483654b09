#pragma once

#include <cstdint>
#include <string>

namespace tt::imaging {

// A decoded raster as the engine hands it to writers and encoders: h rows of w pixels of
// n bytes, top row first. When colorspace is not empty the last component is alpha.
struct PixmapView {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t n = 0;
    std::int64_t stride = 0; // bytes from one row to the next (w * n when packed)
    std::string colorspace;  // empty: none; "DeviceRGB", "DeviceGray", ...
    const std::uint8_t *samples = nullptr;
};

// The same raster told as palette indices, where the picture is stored that way: h rows of w
// indices of one byte, and entries RGBA palette entries of four bytes. An index past the last
// entry stands for the last entry. entries is 0 when the picture has no such form.
struct IndexedView {
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int64_t stride = 0; // bytes from one row to the next (w when packed)
    const std::uint8_t *indices = nullptr;
    std::int32_t entries = 0;
    const std::uint8_t *palette = nullptr;
};

} // namespace tt::imaging
