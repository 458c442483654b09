// This file implements the methods of CPDFMgmtcls that keep pictures within the memory budget:
// what a picture needs, the decoders' shares of the budget, what the library was refused, and the
// pictures handed over a band of rows at a time.
#include "extraction/PDFMgmtcls.h"

#include <algorithm>
#include <optional>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/DecoderPeak.h"
#include "extraction/DeepSamples.h"
#include "extraction/ImageBands.h"
#include "extraction/ImageDecode.h"
#include "extraction/JpegPassThrough.h"
#include "extraction/KeptProfile.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/LibraryObjects.h"
#include "extraction/PageBands.h"
#include "extraction/PictureBytes.h"
#include "extraction/PixelFitting.h"
#include "platform/MemoryBudget.h"

namespace fs = std::filesystem;

namespace tt::extraction {

void CPDFMgmtcls::noteRefusals(const LibraryAllocator::Refusals &before, PictureOutcome &outcome) {
    outcome.tooLarge = LibraryAllocator::bound_refused_since(before);
    outcome.outOfMemory = !outcome.tooLarge && LibraryAllocator::crowded_since(before);
    if (outcome.tooLarge)
        outcome.bytesNeeded =
            std::max(outcome.bytesNeeded, LibraryAllocator::refusals_on_this_thread().lastBytes);
}

std::optional<platform::MemoryBudget::Share>
CPDFMgmtcls::decoderShare(std::uint64_t peak, bool wait, PictureOutcome &outcome) {
    if (!m_budget || peak == 0)
        return platform::MemoryBudget::Share();
    std::optional<platform::MemoryBudget::Share> share =
        wait ? platform::MemoryBudget::take(m_budget, peak)
             : platform::MemoryBudget::tryTake(m_budget, peak);
    if (!share) {
        outcome.tooLarge = peak > m_budget->total() / 2;
        outcome.outOfMemory = !outcome.tooLarge;
        outcome.bytesNeeded = std::max(outcome.bytesNeeded, peak);
    }
    return share;
}

PictureOutcome CPDFMgmtcls::image_picture_in_bands(int num, const PictureSink &sink, bool withAlpha,
                                                   bool withStored) {
    PictureOutcome outcome;
    if (!m_document)
        return outcome;
    ImageFacts facts;
    const bool known = image_facts(num, facts);
    const std::uint64_t wholeBytes = known ? wholeImageBytes(facts, withAlpha) : 0;
    // A stored form goes with the whole picture it may fall back to. A small image is decoded
    // whole, for the encoders that take a whole picture at once.
    // An image kept at 16 bits is held whole where the run's budget holds it at half its size,
    // since its depth comes only that way; without a budget the whole-image limit stands.
    const bool deep = m_fullDepth && known && DeepSamples::takes(facts) &&
                      !(withAlpha && (facts.softMask || facts.mask)) && m_budget &&
                      wholeBytes <= m_budget->total() / 2;
    if (!withStored && !deep && (!known || wholeBytes > m_wholeImageLimit)) {
        // The decoder's own memory, held while the bands are read; decodeImage takes its own.
        std::optional<platform::MemoryBudget::Share> decoding = decoderShare(
            m_budget ? DecoderPeak::ofImage(m_ctx, m_document, num) : 0, true, outcome);
        if (!decoding)
            return outcome;
        std::vector<std::uint8_t> profile;
        if (m_colour && m_keepIcc)
            profile = keptProfile(m_ctx, m_document, num, m_colour->context());
        const ColourPlan plan = m_colour && profile.empty()
                                    ? m_colour->forImageNumber(m_ctx, m_document, num)
                                    : ColourPlan{};
        const auto fit = [&plan](fz_context *ctx, fz_pixmap *pix) {
            return fitKeepingGray(ctx, pix, &plan);
        };
        ImageBands bands(m_ctx, m_document, num, m_warned, fit, pictureView);
        switch (bands.open(withAlpha, plan.storedLabSamples)) {
        case ImageBands::Opened::Failed:
            return outcome;
        case ImageBands::Opened::NotStreamable:
            decoding.reset();
            break;
        case ImageBands::Opened::Streaming: {
            outcome.failed = false;
            ExtractedPicture picture;
            picture.kind = ExtractedPicture::Kind::Image;
            picture.number = num;
            picture.pixmap = bands.shape();
            picture.bands = &bands;
            picture.colour = {static_cast<bool>(plan) && profile.empty(), profile};
            fz_buffer *jpeg = nullptr;
            pdf_obj *ref = nullptr;
            fz_var(ref);
            fz_var(jpeg);
            fz_try(m_ctx) {
                ref = pdf_new_indirect(m_ctx, m_document, num, 0);
                // A profile turns the stored samples into other colours.
                jpeg = plan ? nullptr : passableJpeg(m_ctx, ref);
            }
            fz_always(m_ctx) {
                pdf_drop_obj(m_ctx, ref);
            }
            fz_catch(m_ctx) {
                jpeg = nullptr;
            }
            if (jpeg) {
                unsigned char *data = nullptr;
                const size_t size = fz_buffer_storage(m_ctx, jpeg, &data);
                picture.originalJpeg = {data, size};
            }
            const LibraryObjects release{m_ctx, nullptr, jpeg};
            outcome.ok = sink(picture);
            outcome.partial = bands.partial();
            return outcome;
        }
        }
    }
    // Held until the picture is written.
    std::optional<platform::MemoryBudget::Share> share;
    if (m_budget && known) {
        outcome.bytesNeeded = wholeBytes;
        share = platform::MemoryBudget::take(m_budget, wholeBytes);
        if (!share) {
            outcome.tooLarge = true;
            return outcome;
        }
    }
    const platform::MemoryBudget::Share::Draw draw(share ? &*share : nullptr);
    PictureOutcome decoded = decodeImage(pictureRequest(num, withAlpha, withStored), sink);
    decoded.bytesNeeded = std::max(decoded.bytesNeeded, outcome.bytesNeeded);
    return decoded;
}

std::uint64_t CPDFMgmtcls::image_bytes(int num, bool withAlpha) {
    ImageFacts facts;
    return image_facts(num, facts) ? wholeImageBytes(facts, withAlpha) : 0;
}

std::uint64_t CPDFMgmtcls::page_bytes(int page, double dpi) {
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return 0;
    fz_context *ctx = m_ctx;
    pdf_page *loaded = nullptr;
    std::uint64_t bytes = 0;
    fz_var(loaded);
    fz_var(bytes);
    fz_try(ctx) {
        loaded = pdf_load_page(ctx, m_document, m_pages.libraryIndex(page));
        const fz_matrix ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
        const fz_irect box = fz_round_rect(fz_transform_rect(pdf_bound_page(ctx, loaded), ctm));
        const std::uint64_t w = static_cast<std::uint64_t>(std::max(box.x1 - box.x0, 0));
        const std::uint64_t h = static_cast<std::uint64_t>(std::max(box.y1 - box.y0, 0));
        // The render, its copy laid over white, and the encoder's copy.
        bytes = w * h * 4 * 3;
    }
    fz_always(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
    }
    fz_catch(ctx) {
        bytes = 0;
    }
    return bytes;
}

PictureOutcome CPDFMgmtcls::page_picture_in_bands(int page, const PictureSink &sink, double dpi) {
    PictureOutcome outcome;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return outcome;
    // A band is charged to the bound like everything the library holds: under a small bound
    // it takes an eighth of it, so that the recording and the fonts still have room.
    const std::int64_t bandBytes =
        m_budget ? std::clamp<std::int64_t>(static_cast<std::int64_t>(m_budget->total() / 8), 1,
                                            PageBands::kBandBytes)
                 : PageBands::kBandBytes;
    PageBands bands(m_ctx, m_document, m_pages.libraryIndex(page), dpi, m_stop, bandBytes);
    if (!bands.open()) {
        outcome.stopped = bands.stopped();
        return outcome;
    }
    const std::uint64_t pixels = std::uint64_t(bands.shape().w) * std::uint64_t(bands.shape().h);
    if (pixels > kMaxBandedPixels) {
        // Bands would bound the memory, not the hours such a render takes.
        outcome.tooLarge = true;
        outcome.bytesNeeded = pixels * 4;
        return outcome;
    }
    outcome.failed = false;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Page;
    picture.number = page;
    picture.pixmap = bands.shape();
    picture.bands = &bands;
    picture.readInPart = bands.readInPart();
    outcome.readInPart = bands.readInPart();
    const bool kept = sink(picture);
    outcome.stopped = bands.stopped();
    outcome.ok = kept && !outcome.stopped;
    return outcome;
}

} // namespace tt::extraction
