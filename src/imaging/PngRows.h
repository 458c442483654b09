#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "imaging/Pixmap.h"

namespace tt::imaging::png {

// A PNG's image data before compression: count rows of rowBytes bytes each, the filter byte
// first, which fill writes for row y (from 0, top first). The filter is fill's choice, row by
// row; it may read any row of the picture, never what an earlier call wrote.
struct Rows {
    std::size_t rowBytes = 0;
    std::int64_t count = 0;
    std::function<void(std::int64_t y, std::uint8_t *dst)> fill;

    std::size_t bytes() const { return rowBytes * static_cast<std::size_t>(count); }
};

// The rows the PNGs made here share: 8 bits per sample, gray, gray with alpha, RGB or RGB with
// alpha, each with the filter deflate is predicted to take best (the scratch file's writer:
// the Sub filter); and a bit a pixel for black and white. (Palette pictures make rows of
// their own.)

// Row y of pixmap filtered into dst: the filter byte, then w * dn bytes. dn is n, or n - 1 when
// the alpha component is dropped.
void subFilterRow(const PixmapView &pixmap, std::int64_t y, int dn, std::uint8_t *dst);
// The rows of pixmap, dn components a pixel, each with the Sub filter; they read pixmap, which
// must outlive them.
Rows subFilterRows(const PixmapView &pixmap, int dn);

// How much work the writers spend on a picture's size. Full: images, kept as small as the
// filter measure and deflate here make them. Quick: page renders, whose files have room to
// spare beside a renderer's own: half the filter measure's sample and a faster deflate level
// (PngCompressor::levelFor), for a few percent more bytes.
enum class Effort { Full, Quick };

// The filters of PNG's filter method 0 that the rows here take, by their filter byte. Average
// (3) won too few rows of real pages and images to pay for its trial.
enum class Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Paeth = 4 };

// row (bytes bytes, bpp bytes a whole pixel) filtered into dst: the filter byte, then bytes
// bytes. prior is the row above, unfiltered, or nullptr for the top row.
void filterRow(Filter filter, const std::uint8_t *row, const std::uint8_t *prior, std::size_t bytes,
               int bpp, std::uint8_t *dst);
// The same row with the filter that a measure of the filtered bytes predicts deflate takes
// best (the spread of their values, sampled as effort says); returns that filter. scratch
// holds a candidate row (bytes + 1 bytes). Throws std::bad_alloc when the thread's measure
// can't be had.
Filter bestFilterRow(const std::uint8_t *row, const std::uint8_t *prior, std::size_t bytes, int bpp,
                     std::uint8_t *dst, std::uint8_t *scratch, Effort effort = Effort::Full);
// The rows of pixmap, dn components a pixel, each with the filter bestFilterRow picks for it;
// they read pixmap, which must outlive them. With gray, a picture whose colour components are
// equal in every pixel goes out as gray: its first component (dn 1) or its first and its
// alpha (dn 2).
Rows bestFilterRows(const PixmapView &pixmap, int dn, bool gray = false,
                    Effort effort = Effort::Full);
// Row y of pixmap as a PNG's samples, unfiltered: bestFilterRows' row, w * dn bytes.
void sampleRow(const PixmapView &pixmap, std::int64_t y, int dn, bool gray, std::uint8_t *dst);
// What one pass over an RGB pixmap (three components, or four with alpha last) finds: whether
// every pixel's colour components are equal, and whether some pixel is not opaque. Both false
// for other pixmaps.
struct PixelTraits {
    bool gray = false;
    bool transparent = false;
};
PixelTraits pixelTraits(const PixmapView &pixmap);

// Row y of a one-component pixmap whose samples are all 0 or 255, packed a bit a pixel (255
// is 1) after the filter byte of None: (w + 7) / 8 + 1 bytes.
void twoLevelRow(const PixmapView &pixmap, std::int64_t y, std::uint8_t *dst);
// The rows of such a pixmap, a bit a pixel; they read pixmap, which must outlive them.
Rows twoLevelRows(const PixmapView &pixmap);
// True when every sample of the one-component pixmap is 0 or 255.
bool isTwoLevel(const PixmapView &pixmap);

} // namespace tt::imaging::png
