#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Pixmap.h"

struct fz_context;
struct fz_pixmap;

namespace tt::extraction {

struct ColourPlan;

// Fitting the library's decoded pixmaps to the picture record the writers and sinks read: a
// pixmap with a colour space becomes DeviceRGB with an alpha component (n = 4); one without
// keeps its components. With a colour plan whose profile fits the pixmap's samples, the samples
// are taken through it into sRGB (a plain gray kept as gray into sRGB's gray); without one, by
// the library's own conversion. No call throws.

// The record's view of pix, as the library holds it.
imaging::PixmapView viewOf(fz_context *ctx, fz_pixmap *pix);
// The view of a decoded picture: a plain gray pixmap is one component without alpha, which the
// record tells by leaving the colour space empty.
imaging::PixmapView pictureView(fz_context *ctx, fz_pixmap *pix);

// A pixmap of palette indices: one component, no alpha, an indexed colour space.
bool isPlainIndexed(fz_context *ctx, fz_pixmap *pix);
// A pixmap of one gray component without alpha: the gray and 1-bit images.
bool isPlainGray(fz_context *ctx, fz_pixmap *pix);

// Fits pix to the record. Takes over pix; returns the fitted pixmap, or nullptr (pix dropped)
// when the library failed. A pixmap of palette indices larger than its palette is fitted
// through the palette (the colour conversion runs once per entry, not once per pixel, with the
// same results), whose fitted entries (RGBA) then go to palette when it is given.
fz_pixmap *fitToRecord(fz_context *ctx, fz_pixmap *pix,
                       std::vector<std::uint8_t> *palette = nullptr,
                       const ColourPlan *plan = nullptr);
// fitToRecord, unless keepGray lets a plain gray pixmap stay gray.
fz_pixmap *fitOrKeepGray(fz_context *ctx, fz_pixmap *pix, bool keepGray,
                         std::vector<std::uint8_t> *palette = nullptr,
                         const ColourPlan *plan = nullptr);
// fitOrKeepGray keeping gray, the form of a band or an inline image.
fz_pixmap *fitKeepingGray(fz_context *ctx, fz_pixmap *pix, const ColourPlan *plan = nullptr);

// The image's mask (its /SMask or /Mask stream, decoded) made the alpha of pix, a fitted RGBA
// pixmap with premultiplied colour. The library has already taken a soft mask's /Matte colour
// out of the image's colours. The mask is scaled to the image when their sizes differ.
void applyMask(fz_context *ctx, fz_pixmap *pix, fz_pixmap *mask);

} // namespace tt::extraction
