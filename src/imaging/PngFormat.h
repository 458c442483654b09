#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"

namespace tt::imaging {

// The pieces every PNG made here shares: 8 bits per sample, gray, gray with alpha, RGB or RGB
// with alpha, every row with the Sub filter.
namespace png {

// Colour type for one to four components written (the index is the component count).
inline constexpr std::uint8_t kColorType[5] = {0, 0, 4, 2, 6};

// Row y of pixmap filtered into dst: the filter byte, then w * dn bytes. dn is n, or n - 1 when
// the alpha component is dropped.
void subFilterRow(const PixmapView &pixmap, std::int64_t y, int dn, std::uint8_t *dst);

// Signature and IHDR for a w x h picture of dn components.
void writeHeader(OutputFile &file, std::int32_t w, std::int32_t h, int dn);
// One chunk with its length and CRC.
void writeChunk(OutputFile &file, const char type[4], const std::uint8_t *data, std::size_t size);

} // namespace png
} // namespace tt::imaging
