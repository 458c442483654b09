/*
 * Builds the bytes of a PNG: filtered rows in memory, and the signature and chunks in an
 * OutputFile. The row functions put a filter byte first and the row's data after it, ready to be
 * compressed, and don't touch the file. isTwoLevel tells whether twoLevelRow can represent a
 * picture without loss, so it has to be asked first. Everything written after the signature goes
 * through writeChunk, which adds the length and the CRC.
 */
#include "imaging/PngFormat.h"

#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "imaging/PerThread.h"

namespace tt::imaging::png {

namespace {

// Most significant byte first, as PNG stores its integers, whatever the machine's own order: 300
// becomes 0, 0, 1, 44.
void putBigEndian(std::uint8_t *out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// dst[i] = src[i] - src[i - step] for step <= i < count, sixteen bytes at a time.
void subtractLeft(std::uint8_t *dst, const std::uint8_t *src, std::size_t step, std::size_t count) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    // The first step bytes have no left neighbour and are left to the caller. dst must not overlap
    // src, since left neighbours are read from src unfiltered.
    std::size_t i = step;
    for (; i + 16 <= count; i += 16) {
        Bytes16 here, left;
        std::memcpy(&here, src + i, 16);
        std::memcpy(&left, src + i - step, 16);
        // Each lane wraps modulo 256, as PNG's filters do: 5 - 250 gives 11.
        const Bytes16 difference = here - left;
        std::memcpy(dst + i, &difference, 16);
    }
    for (; i < count; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] - src[i - step]);
}

} // namespace

// Keeps the first dn of the pixmap's n components. dst needs w * dn + 1 bytes and w must be at
// least 1. For n = 4, dn must be 3 or 4, because the packing below writes three bytes a pixel. RGB
// pixels 10 20 30 and 12 20 28 come out as 1, 10 20 30, 2 0 254.
void subFilterRow(const PixmapView &pixmap, std::int64_t y, int dn, std::uint8_t *dst) {
    const int n = pixmap.n;
    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::int64_t stride = pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(w) * n;
    const std::uint8_t *src = pixmap.samples + y * stride;
    *dst++ = 1; // Sub filter
    // PNG takes the pixel left of the row as 0, so the first pixel goes out as it is.
    for (int k = 0; k < dn; ++k)
        dst[k] = src[k];
    if (dn == n) {
        // Packed rows: the left neighbour of every byte is dn bytes back.
        subtractLeft(dst, src, static_cast<std::size_t>(dn), w * dn);
        return;
    }
    // Alpha left out: the colour bytes packed first, so the subtraction runs over whole
    // vectors as for a packed row.
    std::vector<std::uint8_t> *scratch = perThread<std::vector<std::uint8_t>>();
    if (!scratch)
        throw std::bad_alloc();
    std::vector<std::uint8_t> &packed = *scratch;
    // The vector lives on with the thread, so rows no wider than an earlier one need no new
    // allocation.
    packed.resize(w * dn);
    std::uint8_t *q = packed.data();
    if (n == 4) {
        for (std::size_t x = 0; x < w; ++x, q += 3) {
            const std::uint8_t *s = src + x * 4;
            q[0] = s[0];
            q[1] = s[1];
            q[2] = s[2];
        }
    } else {
        for (std::size_t x = 0; x < w; ++x, q += dn)
            std::memcpy(q, src + x * n, static_cast<std::size_t>(dn));
    }
    // Starts at the second pixel; the first was stored above from src.
    subtractLeft(dst, packed.data(), static_cast<std::size_t>(dn), w * dn);
}

// Expects one component a pixel and writes 1 + (w + 7) / 8 bytes. A sample's top bit becomes its
// pixel, so 255 gives 1 and 0 gives 0.
void twoLevelRow(const PixmapView &pixmap, std::int64_t y, std::uint8_t *dst) {
    const std::int64_t stride = pixmap.stride ? pixmap.stride : pixmap.w;
    const std::uint8_t *src = pixmap.samples + y * stride;
    *dst++ = 0; // None: a difference of bits packed in bytes says nothing deflate can use
    const std::int32_t whole = pixmap.w / 8;
    for (std::int32_t i = 0; i < whole; ++i, src += 8) {
        std::uint8_t byte = 0;
        // Shifting left before adding puts the leftmost pixel in the highest bit, the order PNG
        // asks for.
        for (int k = 0; k < 8; ++k)
            byte = static_cast<std::uint8_t>(byte << 1 | (src[k] >> 7));
        dst[i] = byte;
    }
    if (const int rest = pixmap.w % 8) {
        std::uint8_t byte = 0;
        for (int k = 0; k < rest; ++k)
            byte = static_cast<std::uint8_t>(byte << 1 | (src[k] >> 7));
        // The last pixels move up to the high bits and the unused low bits are 0. For a width of
        // 10, rest is 2; samples 255 and 0 give binary 10, shifted by 6 to 0x80.
        dst[whole] = static_cast<std::uint8_t>(byte << (8 - rest));
    }
}

bool isTwoLevel(const PixmapView &pixmap) {
    if (pixmap.n != 1 || !pixmap.samples)
        return false;
    // A stride of 0 stands for rows with no gap between them.
    const std::int64_t stride = pixmap.stride ? pixmap.stride : pixmap.w;
    for (std::int64_t y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *row = pixmap.samples + y * stride;
        // Adding 1 in eight bits turns 255 into 0 and 0 into 1, while 1 to 254 become 2 to 255, so
        // one comparison settles both values.
        for (std::int32_t x = 0; x < pixmap.w; ++x)
            if (static_cast<std::uint8_t>(row[x] + 1) > 1) // neither 0 nor 255
                return false;
    }
    return true;
}

// dn is the index into kColorType, so it must be a component count that table covers.
void writeHeader(OutputFile &file, std::int32_t w, std::int32_t h, int dn) {
    writeHeader(file, w, h, 8, kColorType[dn]);
}

void writeHeader(OutputFile &file, std::int32_t w, std::int32_t h, std::uint8_t bitDepth,
                 std::uint8_t colorType) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t ihdr[13];
    putBigEndian(ihdr, static_cast<std::uint32_t>(w));
    putBigEndian(ihdr + 4, static_cast<std::uint32_t>(h));
    ihdr[8] = bitDepth;
    ihdr[9] = colorType;
    // Compression, filter method and interlace: deflate, the standard row filters, not interlaced.
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    file.write(kSignature, sizeof kSignature);
    writeChunk(file, "IHDR", ihdr, sizeof ihdr);
}

// data may be null when size is 0. size must fit the 32-bit length field, as the cast drops higher
// bits.
void writeChunk(OutputFile &file, const char type[4], const std::uint8_t *data, std::size_t size) {
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the data but not the length, so it starts at the type.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (size) // a null buffer would restart the CRC
        crc = crc32_z(crc, data, size);
    std::uint8_t tail[4];
    putBigEndian(tail, static_cast<std::uint32_t>(crc));
    file.write(head, sizeof head);
    if (size)
        file.write(data, size);
    file.write(tail, sizeof tail);
}

} // namespace tt::imaging::png
