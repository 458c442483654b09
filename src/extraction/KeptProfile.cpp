// This file reads the profile an ICC-based image keeps beside its samples.
#include "extraction/KeptProfile.h"

#include <new>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "imaging/ColourProfile.h"

namespace tt::extraction {

std::vector<std::uint8_t> keptProfile(fz_context *ctx, pdf_obj *image,
                                      const imaging::ColourContext &context) {
    fz_stream *in = nullptr;
    fz_buffer *bytes = nullptr;
    bool take = false;
    fz_var(in);
    fz_var(bytes);
    fz_var(take);
    fz_try(ctx) {
        pdf_obj *space = pdf_dict_get(ctx, image, PDF_NAME(ColorSpace));
        pdf_obj *stream = pdf_array_get(ctx, space, 1);
        const int n = pdf_dict_get_int(ctx, stream, PDF_NAME(N));
        // The stream's N picks the expected kind, 1 for gray and 3 for RGB; a four-component space
        // goes no further.
        if (pdf_name_eq(ctx, pdf_array_get(ctx, space, 0), PDF_NAME(ICCBased)) &&
            pdf_is_stream(ctx, stream) && (n == 1 || n == 3)) {
            in = pdf_open_stream(ctx, stream);
            int truncated = 0;
            // Data that breaks off sets truncated instead of throwing, and a profile cut short is
            // then refused without being parsed.
            bytes = fz_read_best(ctx, in, 16384, &truncated, imaging::ColourProfile::kMaxBytes);
            unsigned char *data = nullptr;
            const std::size_t size = fz_buffer_storage(ctx, bytes, &data);
            const auto profile =
                truncated ? nullptr : imaging::ColourProfile::fromBytes(context, {data, size});
            // The profile's own header has to agree with N: a gray profile under an N of 3 is not
            // kept.
            take = profile && profile->space() == (n == 1 ? imaging::ProfileSpace::Gray
                                                          : imaging::ProfileSpace::Rgb);
        }
    }
    fz_catch(ctx) {
        take = false;
    }
    // The copy is made outside fz_try, since a C++ exception must not unwind through the library's
    // setjmp frames. The catch above does not rethrow, so both drops below run on success and
    // failure alike.
    std::vector<std::uint8_t> kept;
    if (take) {
        unsigned char *data = nullptr;
        const std::size_t size = fz_buffer_storage(ctx, bytes, &data);
        try {
            // If bad_alloc escaped from here, the buffer and the stream would never be dropped.
            kept.assign(data, data + size);
        } catch (const std::bad_alloc &) {
            kept.clear();
        }
    }
    fz_drop_buffer(ctx, bytes);
    fz_drop_stream(ctx, in);
    return kept;
}

std::vector<std::uint8_t> keptProfile(fz_context *ctx, pdf_document *doc, int num,
                                      const imaging::ColourContext &context) {
    pdf_obj *ref = nullptr;
    fz_var(ref);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
    }
    fz_catch(ctx) {
        return {};
    }
    // This call does not throw, so the reference made above is dropped on the next line whatever
    // the result.
    std::vector<std::uint8_t> kept = keptProfile(ctx, ref, context);
    pdf_drop_obj(ctx, ref);
    return kept;
}

} // namespace tt::extraction
