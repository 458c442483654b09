// This file implements the methods of CPDFMgmtcls that render pages: whole into one pixmap, as a
// recording replayed later (perhaps on another thread's engine), and the walk over what a page
// draws, with its inline images.
#include "extraction/PDFMgmtcls.h"

#include <algorithm>
#include <optional>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/DecoderPeak.h"
#include "extraction/DrawnResolution.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/LibraryObjects.h"
#include "extraction/LibraryStop.h"
#include "extraction/PageImageWalk.h"
#include "extraction/PageRun.h"
#include "extraction/PixelFitting.h"
#include "platform/MemoryBudget.h"
#include "platform/RunControl.h"

namespace fs = std::filesystem;

namespace tt::extraction {

PictureOutcome CPDFMgmtcls::renderPage(int page, const PictureSink &sink, double dpi) {
    PictureOutcome outcome;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return outcome;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const std::optional<platform::MemoryBudget::Share> decoding = decoderShare(
        m_budget ? DecoderPeak::ofPage(m_ctx, m_document, m_pages.libraryIndex(page)) : 0, true,
        outcome);
    if (!decoding)
        return outcome;
    fz_pixmap *pix = renderPixmap(m_ctx, m_document, m_pages.libraryIndex(page), dpi, m_stop,
                                  &outcome.stopped, &outcome.readInPart);
    // Repeated warnings of this page are printed now, not mixed into the next one.
    fz_flush_warnings(m_ctx);
    if (!pix) {
        noteRefusals(before, outcome);
        return outcome;
    }
    outcome.failed = false;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Page;
    picture.number = page;
    picture.readInPart = outcome.readInPart;
    picture.pixmap = viewOf(m_ctx, pix);
    const LibraryObjects release{m_ctx, pix, nullptr};
    outcome.ok = sink(picture);
    return outcome;
}

PictureOutcome CPDFMgmtcls::page_picture(int page, const PictureSink &sink, double dpi) {
    return renderPage(page, sink, dpi);
}

PictureOutcome CPDFMgmtcls::record_page(int page, double dpi, PageRecording &recording) {
    drop_recording(recording);
    PictureOutcome outcome;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return outcome;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    fz_context *ctx = m_ctx;
    pdf_page *loaded = nullptr;
    fz_display_list *list = nullptr;
    fz_matrix ctm = fz_identity;
    fz_irect box = {0, 0, 0, 0};
    fz_var(loaded);
    fz_var(list);
    fz_var(ctm);
    fz_try(ctx) {
        loaded = pdf_load_page(ctx, m_document, m_pages.libraryIndex(page));
        // The library's page space already has the y axis flipped and /Rotate applied, so
        // the scale alone gives the pixels. It goes into the recording, not into its replay,
        // so that every matrix is the one a direct render would use.
        ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
        const fz_rect bounds = fz_transform_rect(pdf_bound_page(ctx, loaded), ctm);
        box = fz_round_rect(bounds);
        list = fz_new_display_list(ctx, bounds);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
        fz_flush_warnings(ctx);
        noteRefusals(before, outcome);
        return outcome;
    }
    // The run decodes JPEG 2000 images as it meets them, and the render the rest. The caller
    // may hold the document's lock here: no waiting for the room.
    const std::uint64_t peak =
        m_budget ? DecoderPeak::ofPage(ctx, m_document, m_pages.libraryIndex(page)) : 0;
    const std::optional<platform::MemoryBudget::Share> decoding =
        decoderShare(peak, false, outcome);
    if (!decoding) {
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
        return outcome;
    }
    bool readInPart = false;
    outcome.stopped = runPageInto(
        ctx, loaded, ctm, [&] { return fz_new_list_device(ctx, list); }, m_stop,
        LibraryStop::Target::Records, &readInPart);
    fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
    fz_flush_warnings(ctx);
    if (outcome.stopped) {
        fz_drop_display_list(ctx, list);
        return outcome;
    }
    recording.decoderPeak = peak;
    // The run went on without what it was refused.
    recording.cut =
        LibraryAllocator::bound_refused_since(before) || LibraryAllocator::crowded_since(before);
    recording.readInPart = readInPart;
    recording.list = list;
    recording.page = page;
    recording.box[0] = box.x0;
    recording.box[1] = box.y0;
    recording.box[2] = box.x1;
    recording.box[3] = box.y1;
    outcome.failed = false;
    outcome.ok = true;
    return outcome;
}

PictureOutcome CPDFMgmtcls::render_recording(PageRecording &recording, const PictureSink &sink) {
    PictureOutcome outcome;
    if (!recording.list)
        return outcome;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const std::optional<platform::MemoryBudget::Share> decoding =
        decoderShare(recording.decoderPeak, true, outcome);
    if (!decoding) {
        drop_recording(recording);
        return outcome;
    }
    fz_context *ctx = m_ctx;
    fz_pixmap *pix = nullptr;
    fz_device *dev = nullptr;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        const fz_irect box = {recording.box[0], recording.box[1], recording.box[2],
                              recording.box[3]};
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        // Drawn on white straight away: the page needs no flattening afterwards.
        fz_clear_pixmap_with_value(ctx, pix, 255);
    }
    fz_catch(ctx) {
        drop_recording(recording);
        noteRefusals(before, outcome);
        outcome.bytesNeeded = std::uint64_t(std::max(recording.box[2] - recording.box[0], 0)) *
                              std::uint64_t(std::max(recording.box[3] - recording.box[1], 0)) * 4;
        return outcome;
    }
    LibraryStop guard(m_stop);
    fz_device *stoppable = nullptr;
    fz_var(stoppable);
    fz_try(ctx) {
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        stoppable = guard.wrap(ctx, dev);
        fz_run_display_list(ctx, recording.list, stoppable, fz_identity, fz_infinite_rect,
                            guard.cookie());
        fz_close_device(ctx, stoppable);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, stoppable);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) { /* what was drawn before the fault is kept */
    }
    fz_flush_warnings(ctx);
    const int page = recording.page;
    const bool readInPart = recording.readInPart;
    const bool cut = recording.cut || LibraryAllocator::bound_refused_since(before) ||
                     LibraryAllocator::crowded_since(before);
    drop_recording(recording);
    outcome.stopped = guard.stopped();
    if (outcome.stopped) {
        // Cut in the middle: not the page.
        fz_drop_pixmap(ctx, pix);
        return outcome;
    }
    outcome.failed = false;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Page;
    picture.number = page;
    // Drawn without what the memory bound refused.
    picture.partial = cut;
    picture.readInPart = readInPart;
    outcome.readInPart = readInPart;
    picture.pixmap = viewOf(ctx, pix);
    const LibraryObjects release{ctx, pix, nullptr};
    outcome.ok = sink(picture);
    return outcome;
}

void CPDFMgmtcls::drop_recording(PageRecording &recording) {
    if (recording.list && m_ctx)
        fz_drop_display_list(m_ctx, recording.list);
    recording.list = nullptr;
}

CPDFMgmtcls::PageImages CPDFMgmtcls::page_placements(int page, const PictureSink *inlineSink) {
    PageImages images;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return images;
    // Running the page loads its images, and a JPEG 2000 image is decoded as it loads, with the
    // system's malloc: the walk takes that memory from the budget as a render does, and a page
    // whose decode the budget can't hold is not walked.
    PictureOutcome refused;
    const std::optional<platform::MemoryBudget::Share> decoding = decoderShare(
        m_budget ? DecoderPeak::ofPage(m_ctx, m_document, m_pages.libraryIndex(page)) : 0, true,
        refused);
    if (!decoding)
        return images;
    PageImageWalk walk(m_ctx, m_document, m_stop);
    const LibraryAllocator::Refusals walking = LibraryAllocator::refusals_on_this_thread();
    const bool walked = walk.walk(m_pages.libraryIndex(page));
    images.stopped = walk.stopped();
    images.readInPart = walk.cutShort();
    // The run goes on past an inline image it could not load for want of memory, and the walk
    // never sees it: one is counted for the page.
    if (inlineSink && LibraryAllocator::bound_refused_since(walking)) {
        ++images.inlineTooLarge;
        images.bytesNeeded = LibraryAllocator::refusals_on_this_thread().lastBytes;
    } else if (inlineSink && LibraryAllocator::crowded_since(walking))
        ++images.inlineOutOfMemory;
    if (!walked || images.stopped)
        return images;
    images.walked = true;
    for (const PageImageWalk::Found &found : walk.found()) {
        images.placements.push_back(found.placement);
        if (!inlineSink || found.placement.object != 0)
            continue;
        if (m_stop && m_stop->stop_requested()) {
            images.stopped = true;
            break;
        }
        fz_pixmap *pix = nullptr;
        fz_var(pix);
        const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
        fz_try(m_ctx) {
            pix = fz_get_pixmap_from_image(m_ctx, found.image, nullptr, nullptr, nullptr, nullptr);
        }
        fz_catch(m_ctx) {
            pix = nullptr;
        }
        bool managed = false;
        if (pix) {
            const ColourPlan plan =
                m_colour ? m_colour->forColorspace(m_ctx, found.image->colorspace) : ColourPlan{};
            managed = static_cast<bool>(plan);
            pix = fitKeepingGray(m_ctx, pix, &plan);
        }
        if (!pix) {
            if (LibraryAllocator::bound_refused_since(before)) {
                ++images.inlineTooLarge;
                images.bytesNeeded = LibraryAllocator::refusals_on_this_thread().lastBytes;
            } else if (LibraryAllocator::crowded_since(before)) {
                ++images.inlineOutOfMemory;
            } else {
                ++images.inlineFailed;
            }
            continue;
        }
        ExtractedPicture picture;
        picture.kind = ExtractedPicture::Kind::Inline;
        picture.number = page;
        picture.inlineIndex = found.placement.inlineIndex;
        picture.pixmap = pictureView(m_ctx, pix);
        picture.colour.srgb = managed;
        // An inline image is drawn once: where it is drawn is where it is drawn largest.
        picture.resolution = resolutionAt(
            found.placement.inlineFacts, {found.placement.widthPoints, found.placement.heightPoints,
                                          found.placement.orientation});
        picture.orientation = found.placement.orientation;
        const LibraryObjects release{m_ctx, pix, nullptr};
        (*inlineSink)(picture);
    }
    fz_flush_warnings(m_ctx);
    return images;
}

} // namespace tt::extraction
