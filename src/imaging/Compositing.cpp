/*
 * Turns pixmaps with premultiplied colour into the forms the encoders write, finding each row
 * through one stride rule. checkEncodable comes first: the row converters and the copying
 * functions test neither the size nor the sample pointer. The row converters fill a buffer the
 * caller has sized, one row a call. The two copying functions fill the caller's storage and return
 * a view into it, but with no alpha channel they leave storage alone and return a view of the
 * input's own samples.
 */
#include "imaging/Compositing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tt::imaging {

namespace {

// Premultiplied colour is at most its alpha, so the sum stays within 255: c = 64 with a = 128
// gives 191. The clamp is for colour above its alpha, where c = 200 with a = 100 makes 355 and
// would wrap in a byte.
inline std::uint8_t overWhite(std::uint8_t c, std::uint8_t a) {
    int v = c + 255 - a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// A stride of 0 means packed rows.
inline std::int64_t strideOf(const PixmapView &pixmap) {
    return pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(pixmap.w) * pixmap.n;
}

inline const std::uint8_t *rowOf(const PixmapView &pixmap, int y) {
    return pixmap.samples + static_cast<std::int64_t>(y) * strideOf(pixmap);
}

} // namespace

platform::Result<void> checkEncodable(const PixmapView &pixmap) {
    if (pixmap.n != 1 && pixmap.n != 2 && pixmap.n != 4)
        return platform::Error{"pixmap with " + std::to_string(pixmap.n) +
                               " components (only gray, gray with alpha and RGB with alpha can "
                               "be written)"};
    if (pixmap.w <= 0 || pixmap.h <= 0)
        return platform::Error{"empty pixmap"};
    if (pixmap.samples == nullptr)
        return platform::Error{"pixmap without samples"};
    // A stride of 0 passes, since strideOf has already made it the packed width. A negative or
    // short one fails: w = 10 with n = 4 needs at least 40.
    if (strideOf(pixmap) < static_cast<std::int64_t>(pixmap.w) * pixmap.n)
        return platform::Error{"pixmap rows overlap"};
    return {};
}

bool hasTransparency(const PixmapView &pixmap) {
    if (pixmap.n != 2 && pixmap.n != 4)
        return false;
    const int n = pixmap.n;
    const std::size_t bytes = static_cast<std::size_t>(pixmap.w) * n;
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    for (int y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *row = rowOf(pixmap, y);
        // Sixteen bytes ANDed at a time, four or eight pixels: this runs over every page
        // render, and the bytes of alpha are at the same places in each vector.
        Bytes16 all;
        // All ones change nothing under AND, so a row shorter than 16 bytes leaves every lane at
        // 255.
        std::memset(&all, 255, 16);
        std::size_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            Bytes16 v;
            std::memcpy(&v, row + i, 16);
            all &= v;
        }
        std::uint8_t alpha = 255;
        // Alpha is the last byte of a pixel: lanes 3, 7, 11 and 15 for n = 4, the odd lanes for n
        // = 2.
        for (int k = n - 1; k < 16; k += n)
            alpha &= all[k];
        // i stands at a pixel's start, as 16 is a multiple of n. With w = 5 and n = 4 it goes from
        // 16 to 19, the one alpha left.
        for (i += n - 1; i < bytes; i += n)
            alpha &= row[i];
        if (alpha != 255)
            return true;
    }
    return false;
}

void grayRowOverWhite(const PixmapView &pixmap, int y, std::uint8_t *out) {
    const std::uint8_t *p = rowOf(pixmap, y);
    if (pixmap.n == 1) {
        for (int x = 0; x < pixmap.w; ++x)
            out[x] = p[x];
        return;
    }
    for (int x = 0; x < pixmap.w; ++x, p += 2)
        out[x] = overWhite(p[0], p[1]);
}

void rgbRowOverWhite(const PixmapView &pixmap, int y, std::uint8_t *out) {
    const std::uint8_t *p = rowOf(pixmap, y);
    switch (pixmap.n) {
    case 1:
        for (int x = 0; x < pixmap.w; ++x, out += 3)
            out[0] = out[1] = out[2] = p[x];
        break;
    case 2:
        for (int x = 0; x < pixmap.w; ++x, p += 2, out += 3)
            out[0] = out[1] = out[2] = overWhite(p[0], p[1]);
        break;
    default:
        // Reads four bytes a pixel for every other n, so it relies on checkEncodable having let
        // only 4 through.
        for (int x = 0; x < pixmap.w; ++x, p += 4, out += 3) {
            out[0] = overWhite(p[0], p[3]);
            out[1] = overWhite(p[1], p[3]);
            out[2] = overWhite(p[2], p[3]);
        }
        break;
    }
}

void keyedRgbaRow(const PixmapView &pixmap, int y, std::uint8_t *out) {
    const std::uint8_t *p = rowOf(pixmap, y);
    for (int x = 0; x < pixmap.w; ++x, p += pixmap.n, out += 4) {
        std::uint8_t a = pixmap.n == 1 ? 255 : p[pixmap.n - 1];
        // An alpha of 127 is dropped and 128 is kept.
        if (a < 128) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        if (pixmap.n == 4) {
            out[0] = overWhite(p[0], a);
            out[1] = overWhite(p[1], a);
            out[2] = overWhite(p[2], a);
        } else {
            out[0] = out[1] = out[2] = overWhite(p[0], a);
        }
        out[3] = 255;
    }
}

PixmapView straightAlpha(const PixmapView &pixmap, std::vector<std::uint8_t> &storage) {
    PixmapView out = pixmap;
    if (pixmap.n != 2 && pixmap.n != 4)
        return out;
    const std::int64_t rowBytes = static_cast<std::int64_t>(pixmap.w) * pixmap.n;
    // Resizing can move the buffer, so pixmap's samples must not lie in storage. Old contents need
    // no clearing, as the loops write every byte.
    storage.resize(static_cast<std::size_t>(rowBytes * pixmap.h));
    for (int y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *p = rowOf(pixmap, y);
        std::uint8_t *q = storage.data() + y * rowBytes;
        for (int x = 0; x < pixmap.w; ++x, p += pixmap.n, q += pixmap.n) {
            const int a = p[pixmap.n - 1];
            // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Zero
            // alpha is kept from the division, and min holds colour above its alpha at 255.
            for (int k = 0; k < pixmap.n - 1; ++k)
                q[k] =
                    a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (p[k] * 255 + a / 2) / a));
            q[pixmap.n - 1] = static_cast<std::uint8_t>(a);
        }
    }
    out.samples = storage.data();
    out.stride = rowBytes;
    return out;
}

PixmapView opaqueOverWhite(const PixmapView &pixmap, std::vector<std::uint8_t> &storage) {
    PixmapView out = pixmap;
    if (pixmap.n != 2 && pixmap.n != 4)
        return out;
    const std::int64_t rowBytes = static_cast<std::int64_t>(pixmap.w) * pixmap.n;
    storage.assign(static_cast<std::size_t>(rowBytes * pixmap.h), 0);
    for (int y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *p = rowOf(pixmap, y);
        std::uint8_t *q = storage.data() + y * rowBytes;
        for (int x = 0; x < pixmap.w; ++x, p += pixmap.n, q += pixmap.n) {
            const std::uint8_t a = p[pixmap.n - 1];
            for (int c = 0; c < pixmap.n - 1; ++c)
                q[c] = overWhite(p[c], a);
            q[pixmap.n - 1] = 255;
        }
    }
    out.stride = rowBytes;
    out.samples = storage.data();
    return out;
}

} // namespace tt::imaging
