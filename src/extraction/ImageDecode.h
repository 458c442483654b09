#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extraction/StoredImageReader.h"
#include "imaging/ColourTag.h"
#include "imaging/Pixmap.h"

namespace tt::extraction {

class DocumentLock;
class ImageColour;

// What a decode of an image object asks for beside its pixels.
struct DecodeRequest {
    // The image object.
    int number = 0;
    // A plain gray image (one component, no alpha) stays one gray component instead of becoming
    // RGB with alpha.
    bool keepGray = false;
    // The image's raw stream comes along where it is a JPEG that may be written out unchanged.
    bool passThroughJpeg = false;
    // The palette indices and the fitted palette come along where every pixel is its entry.
    bool paletteForm = false;
    // The image's /SMask or /Mask stream becomes the alpha of its pixels (a /Mask colour key
    // always does).
    bool withAlpha = false;
    // The image's stored form comes along where it has one and its data is whole.
    bool withStored = false;
    // The document's colour, which chooses the profile the image's samples are read in; null:
    // the library's own conversion.
    ImageColour *colour = nullptr;
    // An RGB or gray ICC-based image keeps its samples as stored, and its profile comes along
    // (see keptProfile).
    bool keepIcc = false;
};

// One image object decoded into a pixmap fitted to the picture record, with what its request
// asked to come along; all of it is held until this goes. Data that ends before the image's last
// row (a file cut short) keeps the rows that survived, salvaged from a Flate stream beyond what
// the library's filter hands out, and the rest is white.
class ImageDecode {
public:
    explicit ImageDecode(fz_context *ctx);
    ~ImageDecode();
    ImageDecode(const ImageDecode &) = delete;
    ImageDecode &operator=(const ImageDecode &) = delete;

    // Decodes the image of doc that request names. False when it can't be decoded. warned is the
    // flag the context's warning hook raises (LibraryMessages). lock, held on entry, is let go
    // while the image's data is decoded and while the pixmap is fitted, and left let go on
    // return. Call once.
    bool decode(pdf_document *doc, const DecodeRequest &request, bool &warned, DocumentLock &lock);

    // The fitted pixels; null when the decode failed.
    fz_pixmap *pixmap() const { return m_pixmap; }
    // The image's data ended before its last row; known also when the decode failed.
    bool partial() const { return m_partial; }
    // The image's mask became the alpha of the pixels.
    bool masked() const { return m_masked; }
    // The samples were read through an ICC profile into sRGB (not the library's conversion).
    bool colourManaged() const { return m_colourManaged; }
    // The raw JPEG stream, where it was asked for and may pass through; empty otherwise.
    std::span<const std::uint8_t> originalJpeg() const;
    // The palette form, where it was asked for and every pixel is its entry; empty otherwise.
    imaging::IndexedView indexed() const;
    const StoredImage &stored() const { return m_stored.stored(); }
    // What the fitted pixels' colours are: sRGB's when a profile converted them, the kept
    // profile's with the request's keepIcc.
    imaging::ColourTag colourTag() const {
        return {m_colourManaged && m_profile.empty(), m_profile};
    }

private:
    fz_context *m_ctx;
    fz_pixmap *m_pixmap = nullptr;
    fz_buffer *m_jpeg = nullptr;
    fz_pixmap *m_indices = nullptr;
    std::vector<std::uint8_t> m_palette;
    StoredImageReader m_stored;
    bool m_partial = false;
    bool m_masked = false;
    bool m_colourManaged = false;
    std::vector<std::uint8_t> m_profile;
};

} // namespace tt::extraction
