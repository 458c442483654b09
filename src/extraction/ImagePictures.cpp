// This file implements the methods of CPDFMgmtcls that decode image objects into pictures for a
// sink; the decode itself, with the salvage of data cut short, is ImageDecode's.
#include "extraction/PDFMgmtcls.h"

#include <optional>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/DecoderPeak.h"
#include "extraction/DocumentLock.h"
#include "extraction/ImageDecode.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/PixelFitting.h"
#include "platform/MemoryBudget.h"

namespace fs = std::filesystem;

namespace tt::extraction {

bool CPDFMgmtcls::decodeImage(const DecodeRequest &request, const PictureSink &sink,
                              std::mutex *documentLock) {
    m_lastError = -1;
    m_lastPartial = false;
    m_lastTooLarge = false;
    m_lastOutOfMemory = false;
    if (!m_document)
        return false;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    DocumentLock lock(documentLock);
    std::optional<platform::MemoryBudget::Share> decoding;
    if (m_budget) {
        const std::uint64_t peak = DecoderPeak::ofImage(m_ctx, m_document, request.number);
        // Waited for without the document's lock: the holders of the other shares may need it.
        lock.release();
        decoding = decoderShare(peak, true);
        if (!decoding)
            return false;
        lock.retake();
    }
    // Dropped before the share: the sink may throw, and what the picture was made of goes back
    // to the library either way.
    ImageDecode image(m_ctx);
    const bool decoded = image.decode(m_document, request, m_warned, lock);
    m_lastPartial = image.partial();
    if (!decoded) {
        // The library may have gone on after a refusal and failed for want of what it left out.
        noteRefusals(before);
        return false;
    }
    m_lastError = 0;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Image;
    picture.number = request.number;
    picture.partial = m_lastPartial;
    picture.pixmap = pictureView(m_ctx, image.pixmap());
    picture.alphaFromMask = image.masked();
    picture.indexed = image.indexed();
    picture.stored = image.stored();
    picture.originalJpeg = image.originalJpeg();
    return sink(picture);
}

bool CPDFMgmtcls::image_picture(int num, const PictureSink &sink, bool withAlpha, bool withStored,
                                std::mutex *documentLock) {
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
