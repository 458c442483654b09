#include "imaging/PngRows.h"

#include <cstring>
#include <new>
#include <vector>

#include "imaging/PerThread.h"

namespace tt::imaging::png {

namespace {

// dst[i] = src[i] - src[i - step] for step <= i < count, sixteen bytes at a time.
void subtractLeft(std::uint8_t *dst, const std::uint8_t *src, std::size_t step, std::size_t count) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    std::size_t i = step;
    for (; i + 16 <= count; i += 16) {
        Bytes16 here, left;
        std::memcpy(&here, src + i, 16);
        std::memcpy(&left, src + i - step, 16);
        const Bytes16 difference = here - left;
        std::memcpy(dst + i, &difference, 16);
    }
    for (; i < count; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] - src[i - step]);
}

} // namespace

void subFilterRow(const PixmapView &pixmap, std::int64_t y, int dn, std::uint8_t *dst) {
    const int n = pixmap.n;
    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::int64_t stride = pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(w) * n;
    const std::uint8_t *src = pixmap.samples + y * stride;
    *dst++ = 1; // Sub filter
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
    subtractLeft(dst, packed.data(), static_cast<std::size_t>(dn), w * dn);
}

Rows subFilterRows(const PixmapView &pixmap, int dn) {
    return {static_cast<std::size_t>(pixmap.w) * dn + 1, pixmap.h,
            [&pixmap, dn](std::int64_t y, std::uint8_t *dst) { subFilterRow(pixmap, y, dn, dst); }};
}

void twoLevelRow(const PixmapView &pixmap, std::int64_t y, std::uint8_t *dst) {
    const std::int64_t stride = pixmap.stride ? pixmap.stride : pixmap.w;
    const std::uint8_t *src = pixmap.samples + y * stride;
    *dst++ = 0; // None: a difference of bits packed in bytes says nothing deflate can use
    const std::int32_t whole = pixmap.w / 8;
    for (std::int32_t i = 0; i < whole; ++i, src += 8) {
        std::uint8_t byte = 0;
        for (int k = 0; k < 8; ++k)
            byte = static_cast<std::uint8_t>(byte << 1 | (src[k] >> 7));
        dst[i] = byte;
    }
    if (const int rest = pixmap.w % 8) {
        std::uint8_t byte = 0;
        for (int k = 0; k < rest; ++k)
            byte = static_cast<std::uint8_t>(byte << 1 | (src[k] >> 7));
        dst[whole] = static_cast<std::uint8_t>(byte << (8 - rest));
    }
}

Rows twoLevelRows(const PixmapView &pixmap) {
    return {(static_cast<std::size_t>(pixmap.w) + 7) / 8 + 1, pixmap.h,
            [&pixmap](std::int64_t y, std::uint8_t *dst) { twoLevelRow(pixmap, y, dst); }};
}

bool isTwoLevel(const PixmapView &pixmap) {
    if (pixmap.n != 1 || !pixmap.samples)
        return false;
    const std::int64_t stride = pixmap.stride ? pixmap.stride : pixmap.w;
    for (std::int64_t y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *row = pixmap.samples + y * stride;
        for (std::int32_t x = 0; x < pixmap.w; ++x)
            if (static_cast<std::uint8_t>(row[x] + 1) > 1) // neither 0 nor 255
                return false;
    }
    return true;
}

} // namespace tt::imaging::png
