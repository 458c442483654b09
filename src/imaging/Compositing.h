#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Pixmap.h"
#include "platform/Result.h"

namespace tt::imaging {

// Row conversions shared by the encoders. Pixmaps come as the PDF library keeps them: n = 1
// gray, n = 2 gray and alpha, n = 4 RGB and alpha, with the colour premultiplied by alpha, so
// laying a pixel over white is c + (255 - a).

// Whether the encoders can take the pixmap, and if not, why not.
platform::Result<void> checkEncodable(const PixmapView &pixmap);

// True when some pixel has an alpha below 255.
bool hasTransparency(const PixmapView &pixmap);

// One row as gray over white (n = 1 or 2 only), w bytes.
void grayRowOverWhite(const PixmapView &pixmap, int y, std::uint8_t *out);
// One row as RGB over white, 3 * w bytes.
void rgbRowOverWhite(const PixmapView &pixmap, int y, std::uint8_t *out);
// One row as straight RGBA, 4 * w bytes: pixels less than half opaque become 0,0,0,0, every
// other pixel is laid over white and made opaque (formats with one transparent colour at most).
void keyedRgbaRow(const PixmapView &pixmap, int y, std::uint8_t *out);

// The pixmap with its colour no longer premultiplied (as PNG stores it), in packed rows held by
// storage (which must outlive the view).
PixmapView straightAlpha(const PixmapView &pixmap, std::vector<std::uint8_t> &storage);

// The pixmap laid over white with its alpha kept and made 255 everywhere, in packed rows held
// by storage (which must outlive the view). A page render is a sheet of paper: what the page
// leaves unpainted is white, as every PDF viewer shows it, not see-through.
PixmapView opaqueOverWhite(const PixmapView &pixmap, std::vector<std::uint8_t> &storage);

} // namespace tt::imaging
