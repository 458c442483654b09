#include "extraction/MaskedImageLoad.h"

#include <initializer_list>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

namespace {

// True when the mask stream named under key loads as an image on its own; also for no mask
// there (a colour-key /Mask is an array, which the image's load reads itself).
bool maskLoads(fz_context *ctx, pdf_document *doc, pdf_obj *dict, pdf_obj *key) {
    pdf_obj *mask = pdf_dict_get(ctx, dict, key);
    if (!pdf_is_stream(ctx, mask))
        return true;
    fz_image *image = nullptr;
    bool loads = true;
    fz_var(loads);
    fz_try(ctx) {
        image = pdf_load_image(ctx, doc, mask);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) {
        loads = false;
    }
    return loads;
}

} // namespace

fz_image *MaskedImageLoad::load(fz_context *ctx, pdf_document *doc, pdf_obj *ref) {
    fz_image *image = nullptr;
    fz_var(image);
    fz_try(ctx) {
        image = pdf_load_image(ctx, doc, ref);
    }
    fz_catch(ctx) {
        fz_rethrow_if(ctx, FZ_ERROR_TRYLATER);
        image = nullptr;
    }
    if (image)
        return image;
    bool dropped = false;
    for (pdf_obj *key : {PDF_NAME(SMask), PDF_NAME(Mask)}) {
        if (!maskLoads(ctx, doc, ref, key)) {
            pdf_dict_del(ctx, ref, key);
            dropped = true;
        }
    }
    if (!dropped)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot load image");
    return pdf_load_image(ctx, doc, ref);
}

} // namespace tt::extraction
