#pragma once

extern "C" {
#include <mupdf/fitz.h>
}

namespace tt::extraction {

// A pixmap and a buffer of the library, dropped when this goes out of scope: a picture's sink
// may throw, and what the picture was made of goes back to the library either way.
struct LibraryObjects {
    fz_context *ctx;
    fz_pixmap *pixmap;
    fz_buffer *buffer;
    ~LibraryObjects() {
        fz_drop_buffer(ctx, buffer);
        fz_drop_pixmap(ctx, pixmap);
    }
};

} // namespace tt::extraction
