// This file implements the render of a whole page into one pixmap.
#include "extraction/PageRun.h"

namespace tt::extraction {

fz_pixmap *renderPixmap(fz_context *ctx, pdf_document *doc, int index, double dpi,
                        const platform::RunControl *stop, bool *stopped, bool *readInPart) {
    pdf_page *page = nullptr;
    fz_pixmap *pix = nullptr;
    fz_matrix ctm = fz_identity;
    fz_var(page);
    fz_var(pix);
    fz_var(ctm);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, index);
        // The library's page space already has the y axis flipped and /Rotate applied, so
        // the identity matrix draws at 72 pixels per inch.
        ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
        const fz_irect box = fz_round_rect(fz_transform_rect(pdf_bound_page(ctx, page), ctm));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        fz_clear_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
        return nullptr;
    }
    *stopped = runPageInto(
        ctx, page, ctm, [&] { return fz_new_draw_device(ctx, fz_identity, pix); }, stop,
        LibraryStop::Target::Draws, readInPart);
    fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
    if (*stopped) {
        fz_drop_pixmap(ctx, pix);
        return nullptr;
    }
    return pix;
}

} // namespace tt::extraction
