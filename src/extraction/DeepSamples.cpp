// Images of 16 bits per component kept at their depth: their samples read from the decoded
// stream, beside the library's 8-bit pixmap.
#include "extraction/DeepSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "platform/RunControl.h"

namespace tt::extraction {

namespace {

// Components of a colour space kept deep: 1 or 3, else 0.
int deepComponents(fz_context *ctx, pdf_obj *space) {
    if (pdf_name_eq(ctx, space, PDF_NAME(DeviceGray)))
        return 1;
    if (pdf_name_eq(ctx, space, PDF_NAME(DeviceRGB)))
        return 3;
    if (pdf_is_array(ctx, space) && pdf_array_len(ctx, space) == 2 &&
        pdf_name_eq(ctx, pdf_array_get(ctx, space, 0), PDF_NAME(ICCBased))) {
        // An N of 4 (CMYK), or a missing N, which reads as 0, gives 0, and read() then turns the
        // image down.
        const int n = pdf_dict_get_int(ctx, pdf_array_get(ctx, space, 1), PDF_NAME(N));
        return n == 1 || n == 3 ? n : 0;
    }
    return 0;
}

// /Filter may be one name or an array of names; pdf_array_len gives 0 for a name, so the loop then
// does nothing.
bool hasFilter(fz_context *ctx, pdf_obj *filter, pdf_obj *name) {
    if (pdf_name_eq(ctx, filter, name))
        return true;
    for (int i = 0, n = pdf_array_len(ctx, filter); i < n; ++i)
        if (pdf_name_eq(ctx, pdf_array_get(ctx, filter, i), name))
            return true;
    return false;
}

// Bytes read at a time between looks at the stop.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

} // namespace

// Goes by the dictionary's facts alone, and JPXDecode anywhere among the filters rules the image
// out. read() repeats these tests on the object itself, so the two have to change together.
bool DeepSamples::takes(const ImageFacts &facts) {
    const bool space = facts.colorSpace == "DeviceGray" || facts.colorSpace == "DeviceRGB" ||
                       facts.colorSpace == "ICCBased";
    return facts.bitsPerComponent == 16 && !facts.stencil && space &&
           (facts.components == 1 || facts.components == 3) &&
           std::find(facts.filters.begin(), facts.filters.end(), "JPXDecode") ==
               facts.filters.end();
}

DeepSamples::~DeepSamples() {
    release();
}

// Empties the view along with the pointer, since the view points into the buffer freed here. A
// second call finds nothing to free.
void DeepSamples::release() {
    if (m_ctx && m_samples)
        fz_free(m_ctx, m_samples);
    m_samples = nullptr;
    m_view = {};
}

bool DeepSamples::read(fz_context *ctx, pdf_document *doc, int num, int width, int height,
                       const platform::RunControl *stop) {
    // Comes before m_ctx changes: an earlier buffer has to go back through the context it was
    // allocated with.
    release();
    m_ctx = ctx;
    if (!ctx || !doc || width <= 0 || height <= 0)
        return false;
    int n = 0;
    // The /Decode pairs as lowest and highest of each component; an identity pair needs no work.
    float decode[6] = {0, 1, 0, 1, 0, 1};
    bool decodes = false;
    pdf_obj *dict = nullptr;
    // fz_try rests on setjmp, so locals changed inside it and read after a throw need fz_var to
    // keep their values.
    fz_var(dict);
    fz_var(n);
    fz_var(decodes);
    fz_try(ctx) {
        dict = pdf_load_object(ctx, doc, num);
        pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
        // n stays 0, which means refusal below, unless every test holds. The size must match
        // because these samples stand beside the pixmap decoded at width x height.
        if (pdf_obj_num_is_stream(ctx, doc, num) &&
            pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent)) == 16 &&
            !pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask)) &&
            !hasFilter(ctx, filter, PDF_NAME(JPXDecode)) &&
            pdf_dict_get_int(ctx, dict, PDF_NAME(Width)) == width &&
            pdf_dict_get_int(ctx, dict, PDF_NAME(Height)) == height)
            n = deepComponents(ctx, pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace)));
        pdf_obj *array = pdf_dict_get(ctx, dict, PDF_NAME(Decode));
        if (n && pdf_is_array(ctx, array)) {
            // A /Decode of the wrong length is one the library ignores: so do the samples.
            if (pdf_array_len(ctx, array) == 2 * n) {
                for (int i = 0; i < 2 * n; ++i) {
                    decode[i] = pdf_array_get_real(ctx, array, i);
                    // Even places are compared with 0 and odd ones with 1, so [0 1 0 1 0 1] leaves
                    // decodes false and the mapping pass is skipped.
                    decodes = decodes || decode[i] != (i % 2 ? 1.0f : 0.0f);
                }
            }
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) {
        n = 0;
    }
    if (n == 0)
        return false;

    const std::uint64_t rowBytes = std::uint64_t(width) * std::uint64_t(n) * 2;
    const std::uint64_t bytes = rowBytes * std::uint64_t(height);
    // Dividing back shows whether the 64-bit product wrapped; rowBytes can't be 0 here, as width
    // and n are both positive.
    if (bytes / rowBytes != std::uint64_t(height) || bytes > SIZE_MAX / 2)
        return false;
    // The variant that returns null is needed because this call stands outside any fz_try.
    auto *samples = static_cast<std::uint8_t *>(fz_malloc_no_throw(ctx, bytes));
    if (!samples)
        return false;
    // Held by the object from here on, so release() frees the buffer if the stop comes during the
    // read.
    m_samples = samples;

    std::size_t got = 0;
    bool stopped = false;
    fz_stream *stm = nullptr;
    fz_var(stm);
    fz_var(got);
    fz_var(stopped);
    fz_try(ctx) {
        stm = pdf_open_stream_number(ctx, doc, num);
        while (got < bytes) {
            if (stop && stop->stop_requested()) {
                stopped = true;
                break;
            }
            const std::size_t want = std::min<std::size_t>(kReadBytes, bytes - got);
            const std::size_t read = fz_read(ctx, stm, samples + got, want);
            // The data ended before the image did; the rows it lacks are filled below.
            if (read == 0)
                break;
            got += read;
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) {
        // What the stream gave before its fault is kept, as the 8-bit decode keeps it.
    }
    if (stopped) {
        release();
        return false;
    }
    // Whole rows only; the rest white, as the library leaves them.
    got -= got % rowBytes;
    // With rows of 600 bytes, 1500 bytes read are cut to 1200: two rows stay and the rest turn
    // white. The mapping below ends at got, so the white rows don't pass through /Decode.
    std::memset(samples + got, 0xFF, bytes - got);

    if (decodes) {
        std::uint8_t *p = samples;
        for (std::size_t i = 0, count = got / 2; i < count; ++i, p += 2) {
            const int c = static_cast<int>(i % static_cast<std::size_t>(n));
            // With /Decode [1 0], the bytes 40 00 (16384) give v = 0.25 and mapped = 0.75, written
            // back as 49151, or BF FF. The clamp keeps pairs that reach outside 0 to 1 within 16
            // bits.
            const double v = (p[0] << 8 | p[1]) / 65535.0;
            const double mapped = decode[2 * c] + v * (decode[2 * c + 1] - decode[2 * c]);
            const auto out =
                static_cast<unsigned>(std::lround(std::clamp(mapped, 0.0, 1.0) * 65535));
            p[0] = static_cast<std::uint8_t>(out >> 8);
            p[1] = static_cast<std::uint8_t>(out);
        }
    }
    m_view.w = width;
    m_view.h = height;
    m_view.n = n;
    m_view.stride = static_cast<std::int64_t>(rowBytes);
    m_view.samples = m_samples;
    return true;
}

// The view borrows the buffer: it holds until the next read() or the end of this object.
imaging::PixmapView DeepSamples::view() const {
    return m_view;
}

} // namespace tt::extraction
