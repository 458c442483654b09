/*
 * Writes a picture as a BMP file in one pass: it checks the picture and its size, writes a 54-byte
 * header, then sends the rows from last to first through a single row buffer. Every size is worked
 * out before the first write, so a refused picture puts nothing into the output.
 */
#include "imaging/BmpEncoder.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "imaging/Compositing.h"

namespace tt::imaging {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

void put16(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Stores the lowest byte first whatever the machine's own order, as BMP requires: 54 becomes 36 00
// 00 00 in hex.
void put32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

platform::Result<void> BmpEncoder::encode(const PixmapView &pixmap, OutputFile &out,
                                          const Resolution &resolution) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return platform::Error::refused(usable.error().message);
    // Rounds the row up to a multiple of four: 5 pixels take 15 bytes, and (15 + 3) & ~3 gives 16.
    // The 64-bit arithmetic keeps large pictures from wrapping before the limit check.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(pixmap.w) * 3 + 3) & ~3ull;
    const std::uint64_t imageBytes = rowBytes * static_cast<std::uint64_t>(pixmap.h);
    const std::uint64_t fileBytes = kFileHeaderSize + kInfoHeaderSize + imageBytes;
    // The header holds the file size in 32 bits, so a larger file could not be described.
    if (fileBytes > std::numeric_limits<std::uint32_t>::max())
        return platform::Error::refused("picture too large for BMP");
    if (!out.good())
        return out.status();

    // Zero filling covers the fields not set below: the reserved bytes at 6 to 9 and the two
    // colour counts that end the info header.
    std::array<std::uint8_t, kFileHeaderSize + kInfoHeaderSize> header{};
    std::uint8_t *h = header.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(fileBytes));
    put32(h + 10, kFileHeaderSize + kInfoHeaderSize);
    std::uint8_t *info = h + kFileHeaderSize;
    put32(info + 0, kInfoHeaderSize);
    put32(info + 4, static_cast<std::uint32_t>(pixmap.w));
    put32(info + 8, static_cast<std::uint32_t>(pixmap.h)); // positive height: bottom-up rows
    put16(info + 12, 1);                                   // planes
    put16(info + 14, 24);                                  // bits per pixel
    put32(info + 16, 0);                                   // BI_RGB
    put32(info + 20, static_cast<std::uint32_t>(imageBytes));
    put32(info + 24, resolution.known() ? Resolution::perMetre(resolution.xPpi) : 0);
    put32(info + 28, resolution.known() ? Resolution::perMetre(resolution.yPpi) : 0);
    if (!out.write(header.data(), header.size()))
        return out.status();

    std::vector<std::uint8_t> row(rowBytes, 0);
    for (int y = pixmap.h - 1; y >= 0; --y) {
        rgbRowOverWhite(pixmap, y, row.data());
        // BMP stores blue first, so red and blue change places; the padding bytes past 3 * w are
        // left alone.
        for (int x = 0; x < pixmap.w; ++x)
            std::swap(row[3 * x], row[3 * x + 2]);
        if (!out.write(row.data(), row.size()))
            return out.status();
    }
    return out.status();
}

} // namespace tt::imaging
