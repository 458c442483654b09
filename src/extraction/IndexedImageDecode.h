#pragma once

#include <mupdf/fitz.h>

namespace tt::extraction {

// An image stored as palette indices, decoded to its indices rather than to its palette's
// colours: a writer can keep the palette, and the colours of the palette are fitted once per
// entry instead of once per pixel.
class IndexedImageDecode {
public:
    // The indices of image, one byte a pixel, as a pixmap in the image's indexed colour space.
    // nullptr for an image of any other kind or filter, for eight-bit indices into gray
    // levels (better kept as the gray picture they make), and for data that ends early or makes
    // the library warn (warned is the flag its warning hook raises): the library's own decode
    // then tells what survived. Throws only what the library throws.
    static fz_pixmap *decode(fz_context *ctx, fz_image *image, const bool &warned);
};

} // namespace tt::extraction
