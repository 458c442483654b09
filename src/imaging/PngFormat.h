#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"

namespace tt::imaging {

// The pieces the PNGs made here share: signature, header and chunks, and rows of 8 bits per
// sample, gray, gray with alpha, RGB or RGB with alpha, each with the Sub filter. (Palette
// pictures make rows of their own.)
namespace png {

// Colour type for one to four components written (the index is the component count).
inline constexpr std::uint8_t kColorType[5] = {0, 0, 4, 2, 6};

// Row y of pixmap filtered into dst: the filter byte, then w * dn bytes. dn is n, or n - 1 when
// the alpha component is dropped.
void subFilterRow(const PixmapView &pixmap, std::int64_t y, int dn, std::uint8_t *dst);

// Row y of a one-component pixmap whose samples are all 0 or 255, packed a bit a pixel (255
// is 1) after the filter byte of None: (w + 7) / 8 + 1 bytes.
void twoLevelRow(const PixmapView &pixmap, std::int64_t y, std::uint8_t *dst);
// True when every sample of the one-component pixmap is 0 or 255.
bool isTwoLevel(const PixmapView &pixmap);

// Signature and IHDR for a w x h picture of dn components.
void writeHeader(OutputFile &file, std::int32_t w, std::int32_t h, int dn);
// Signature and IHDR for any colour type and bit depth.
void writeHeader(OutputFile &file, std::int32_t w, std::int32_t h, std::uint8_t bitDepth,
                 std::uint8_t colorType);
// One chunk with its length and CRC.
void writeChunk(OutputFile &file, const char type[4], const std::uint8_t *data, std::size_t size);

} // namespace png
} // namespace tt::imaging
