// This file implements the methods of CPDFMgmtcls that decode image objects into pictures for a
// sink; the decode itself, with the salvage of data cut short, is ImageDecode's.
#include "extraction/PDFMgmtcls.h"

#include <optional>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/DecoderPeak.h"
#include "extraction/DeepSamples.h"
#include "extraction/DocumentLock.h"
#include "extraction/ImageDecode.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/PixelFitting.h"
#include "platform/MemoryBudget.h"

namespace fs = std::filesystem;

namespace tt::extraction {

PictureOutcome CPDFMgmtcls::decodeImage(const DecodeRequest &request, const PictureSink &sink,
                                        std::mutex *documentLock) {
    PictureOutcome outcome;
    if (!m_document)
        return outcome;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    DocumentLock lock(documentLock);
    std::optional<platform::MemoryBudget::Share> decoding;
    if (m_budget) {
        const std::uint64_t peak = DecoderPeak::ofImage(m_ctx, m_document, request.number);
        // Waited for without the document's lock: the holders of the other shares may need it.
        lock.release();
        decoding = decoderShare(peak, true, outcome);
        if (!decoding)
            return outcome;
        lock.retake();
    }
    // Dropped before the share: the sink may throw, and what the picture was made of goes back
    // to the library either way.
    ImageDecode image(m_ctx);
    DecodeRequest coloured = request;
    coloured.colour = m_colour.get();
    coloured.keepIcc = m_keepIcc;
    const bool decoded = image.decode(m_document, coloured, m_warned, lock);
    outcome.partial = image.partial();
    if (!decoded) {
        // The library may have gone on after a refusal and failed for want of what it left out.
        noteRefusals(before, outcome);
        return outcome;
    }
    outcome.failed = false;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Image;
    picture.number = request.number;
    picture.partial = outcome.partial;
    picture.pixmap = pictureView(m_ctx, image.pixmap());
    picture.alphaFromMask = image.masked();
    picture.indexed = image.indexed();
    picture.stored = image.stored();
    picture.originalJpeg = image.originalJpeg();
    picture.colour = image.colourTag();
    // A 16-bit image comes also at its whole depth, for the writers that keep it; not where its
    // mask became its alpha or its data was cut short, whose pixels are the 8-bit ones' own, nor
    // where its samples went through a profile into sRGB: the stored ones are in another space.
    DeepSamples deep;
    if (m_fullDepth && !image.masked() && !outcome.partial && !image.colourManaged()) {
        lock.retake();
        if (deep.read(m_ctx, m_document, request.number, picture.pixmap.w, picture.pixmap.h,
                      m_stop))
            picture.deep = deep.view();
        lock.release();
    }
    outcome.ok = sink(picture);
    return outcome;
}

PictureOutcome CPDFMgmtcls::image_picture(int num, const PictureSink &sink, bool withAlpha,
                                          bool withStored, std::mutex *documentLock) {
    return decodeImage(pictureRequest(num, withAlpha, withStored), sink, documentLock);
}

// Pictures handed over directly keep gray as gray, and carry the forms their writers may take
// instead of the pixels.
DecodeRequest CPDFMgmtcls::pictureRequest(int num, bool withAlpha, bool withStored) {
    DecodeRequest request;
    request.number = num;
    request.keepGray = true;
    request.passThroughJpeg = true;
    request.paletteForm = true;
    request.withAlpha = withAlpha;
    request.withStored = withStored;
    return request;
}

} // namespace tt::extraction
