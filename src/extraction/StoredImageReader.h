#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "extraction/StoredImage.h"

namespace tt::extraction {

// Finds an image object's stored form (StoredImage) and keeps its bytes for as long as the
// reader lives. Only an image whose last filter is its own (DCT, JPX, JBIG2, CCITT fax), after
// at most plain lossless filters that are decoded here, has one; and only when the stored data
// shown alone looks as the PDF shows it: no decode array that changes it (a fax's negative is
// carried by its TIFF), no colour key, no mask made its alpha, and a colour space the file
// itself can carry.
class StoredImageReader {
public:
    explicit StoredImageReader(fz_context *ctx) : m_ctx(ctx) {}
    ~StoredImageReader();
    StoredImageReader(const StoredImageReader &) = delete;
    StoredImageReader &operator=(const StoredImageReader &) = delete;

    // Reads the stored form of image, loaded from the image dictionary dict; withAlpha tells
    // that the image's mask becomes its alpha. Never throws; no form when anything fails.
    void read(pdf_obj *dict, fz_image *image, bool withAlpha);

    const StoredImage &stored() const { return m_stored; }

private:
    void readOrThrow(pdf_obj *dict, fz_image *image, bool withAlpha);

    fz_context *m_ctx;
    fz_buffer *m_bytes = nullptr;
    fz_buffer *m_globals = nullptr;
    StoredImage m_stored;
};

} // namespace tt::extraction
