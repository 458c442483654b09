/*
 * Records a page's drawing once as a display list, then replays it into one band-high pixmap after
 * another, so the pixels held don't grow with the page's height. open() must come first: it makes
 * the recording and fixes the pixel box and the rows per band. Each nextBand() replays the list
 * for the next rows and lays them over white. A stop in either step sets m_stopped, and from then
 * on no band is made.
 */
#include "extraction/PageBands.h"

#include <algorithm>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/LibraryAllocator.h"
#include "extraction/PageRun.h"
#include "imaging/Compositing.h"

namespace tt::extraction {

PageBands::PageBands(fz_context *ctx, pdf_document *doc, int index, double dpi,
                     const platform::RunControl *stop, std::int64_t bandBytes)
    : m_ctx(ctx), m_doc(doc), m_index(index), m_dpi(dpi), m_stop(stop), m_bandBytes(bandBytes) {}

PageBands::~PageBands() {
    fz_drop_pixmap(m_ctx, m_band);
    fz_drop_display_list(m_ctx, m_list);
}

bool PageBands::open() {
    fz_context *ctx = m_ctx;
    pdf_page *page = nullptr;
    fz_device *recorder = nullptr;
    fz_irect box{};
    fz_var(page);
    fz_var(recorder);
    fz_var(box);
    fz_try(ctx) {
        page = pdf_load_page(ctx, m_doc, m_index);
        const fz_rect bounds = pdf_bound_page(ctx, page);
        const fz_matrix ctm =
            fz_scale(static_cast<float>(m_dpi / 72), static_cast<float>(m_dpi / 72));
        box = fz_round_rect(fz_transform_rect(bounds, ctm));
        // The list keeps the page in points; makeBand() applies the scale to pixels at replay,
        // with the same factor that gave box here.
        m_list = fz_new_display_list(ctx, bounds);
        recorder = fz_new_list_device(ctx, m_list);
    }
    fz_catch(ctx) {
        fz_drop_device(ctx, recorder);
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
        return false;
    }
    m_stopped = runPageInto(
        ctx, page, fz_identity, [recorder] { return recorder; }, m_stop,
        LibraryStop::Target::Records, &m_readInPart);
    fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
    fz_flush_warnings(ctx);
    if (m_stopped)
        return false;
    m_x0 = box.x0, m_y0 = box.y0, m_x1 = box.x1, m_y1 = box.y1;
    const std::int64_t w = std::max(m_x1 - m_x0, 0);
    const int h = std::max(m_y1 - m_y0, 0);
    if (w == 0 || h == 0)
        return false;
    // A page 1224 pixels wide takes 4896 bytes a row, so 4194304 bytes give 856 rows; at 1584 rows
    // high it comes in bands of 856 and 728. The clamp keeps one row when a single row exceeds
    // m_bandBytes.
    m_bandRows = static_cast<int>(std::clamp<std::int64_t>(m_bandBytes / (w * 4), 1, h));
    m_shape.x = m_x0;
    m_shape.y = m_y0;
    m_shape.w = static_cast<std::int32_t>(w);
    m_shape.h = h;
    m_shape.n = 4;
    m_shape.stride = w * 4;
    m_shape.colorspace = fz_colorspace_name(ctx, fz_device_rgb(ctx));
    return true;
}

bool PageBands::nextBand(imaging::PixmapView &band) {
    // The library turns a refused allocation into a failure like any other; the allocator's
    // count on this thread tells the two apart.
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const bool made = makeBand(band);
    m_refusedMemory = !made && LibraryAllocator::memory_refused_since(before);
    return made;
}

bool PageBands::makeBand(imaging::PixmapView &band) {
    band = m_shape;
    band.h = 0;
    if (!m_list || m_stopped)
        return false;
    const int height = m_y1 - m_y0;
    // True with no rows marks the end of the page; false means the band couldn't be made.
    if (m_next >= height)
        return true;
    fz_context *ctx = m_ctx;
    const fz_irect box{m_x0, m_y0 + m_next, m_x1, m_y0 + std::min(m_next + m_bandRows, height)};
    // The old band goes before the new one is allocated, so two are never held at once. The null
    // keeps the destructor from dropping it again if the allocation throws.
    fz_drop_pixmap(ctx, m_band);
    m_band = nullptr;
    fz_device *dev = nullptr;
    fz_device *stoppable = nullptr;
    fz_var(dev);
    fz_var(stoppable);
    fz_try(ctx) {
        m_band = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        // Starts fully transparent, so places the page leaves undrawn come out white when
        // flattened.
        fz_clear_pixmap(ctx, m_band);
    }
    fz_catch(ctx) {
        return false;
    }
    LibraryStop guard(m_stop);
    fz_try(ctx) {
        const fz_matrix ctm =
            fz_scale(static_cast<float>(m_dpi / 72), static_cast<float>(m_dpi / 72));
        dev = fz_new_draw_device(ctx, fz_identity, m_band);
        stoppable = guard.wrap(ctx, dev);
        fz_run_display_list(ctx, m_list, stoppable, ctm, fz_rect_from_irect(box), guard.cookie());
        fz_close_device(ctx, stoppable);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, stoppable);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) { /* what was drawn before the fault stays */
    }
    fz_flush_warnings(ctx);
    if (guard.stopped()) {
        m_stopped = true;
        return false;
    }
    imaging::PixmapView drawn = m_shape;
    drawn.y = box.y0;
    drawn.h = box.y1 - box.y0;
    drawn.stride = fz_pixmap_stride(ctx, m_band);
    drawn.samples = fz_pixmap_samples(ctx, m_band);
    band = imaging::opaqueOverWhite(drawn, m_flattened);
    // Advances only once a band is complete: after a failed allocation the next call tries the
    // same rows again.
    m_next += drawn.h;
    return true;
}

} // namespace tt::extraction
