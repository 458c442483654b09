// This file implements the decoding of one image object: its pixels fitted to the picture
// record, the rows of data cut short salvaged or made white, and what may come along (the
// palette form, the JPEG stream, the stored form, the mask made alpha).
#include "extraction/ImageDecode.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/CieSpaces.h"
#include "extraction/DocumentLock.h"
#include "extraction/FlateSalvage.h"
#include "extraction/ImageColour.h"
#include "extraction/IndexedImageDecode.h"
#include "extraction/JpegPassThrough.h"
#include "extraction/KeptProfile.h"
#include "extraction/MaskedImageLoad.h"
#include "extraction/PixelFitting.h"

namespace tt::extraction {

namespace {

// Pixels of image num, in reading order, that its decoded stream still delivers. -1 when that
// can't be told (a JPEG 2000 image is decoded as a whole, not through a stream).
std::int64_t survivingPixels(fz_context *ctx, pdf_document *doc, int num, const fz_image *image) {
    fz_stream *stream = nullptr;
    std::int64_t pixels = -1;
    fz_var(stream);
    fz_var(pixels);
    fz_try(ctx) {
        pdf_obj *dict = pdf_load_object(ctx, doc, num);
        const bool known = !pdf_is_jpx_image(ctx, dict);
        pdf_drop_obj(ctx, dict);
        if (known) {
            stream = pdf_open_stream_number(ctx, doc, num);
            pixels = FlateSalvage::deliveredPixels(ctx, stream, image);
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) { /* the stream would not open: not one pixel of it is known */
        pixels = 0;
    }
    return pixels;
}

// Pixels from first on (in reading order) become opaque white: the library fills what a cut
// stream lacks with zeros, which shows as black and would pass for picture content.
void whitenFrom(fz_context *ctx, fz_pixmap *pix, std::int64_t first) {
    const int w = fz_pixmap_width(ctx, pix);
    const int h = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    unsigned char *samples = fz_pixmap_samples(ctx, pix);
    if (w <= 0)
        return;
    for (std::int64_t y = std::max<std::int64_t>(first / w, 0); y < h; ++y) {
        const std::int64_t from = y == first / w ? first % w : 0;
        std::memset(samples + y * stride + from * n, 0xFF,
                    static_cast<std::size_t>((w - from) * n));
    }
}

} // namespace

ImageDecode::ImageDecode(fz_context *ctx) : m_ctx(ctx), m_stored(ctx) {}

ImageDecode::~ImageDecode() {
    fz_drop_pixmap(m_ctx, m_indices);
    fz_drop_buffer(m_ctx, m_jpeg);
    fz_drop_pixmap(m_ctx, m_pixmap);
}

std::span<const std::uint8_t> ImageDecode::originalJpeg() const {
    if (!m_jpeg)
        return {};
    unsigned char *data = nullptr;
    const size_t size = fz_buffer_storage(m_ctx, m_jpeg, &data);
    return {data, size};
}

imaging::IndexedView ImageDecode::indexed() const {
    imaging::IndexedView view;
    if (!m_indices)
        return view;
    view.w = fz_pixmap_width(m_ctx, m_indices);
    view.h = fz_pixmap_height(m_ctx, m_indices);
    view.stride = fz_pixmap_stride(m_ctx, m_indices);
    view.indices = fz_pixmap_samples(m_ctx, m_indices);
    view.entries = static_cast<std::int32_t>(m_palette.size() / 4);
    view.palette = m_palette.data();
    return view;
}

bool ImageDecode::decode(pdf_document *doc, const DecodeRequest &request, bool &warned,
                         DocumentLock &lock) {
    fz_context *ctx = m_ctx;
    pdf_obj *ref = nullptr;
    fz_image *image = nullptr;
    fz_pixmap *pix = nullptr;
    fz_pixmap *mask = nullptr;
    std::int64_t pixels = -1;
    ColourPlan plan;
    fz_var(ref);
    fz_var(image);
    fz_var(pix);
    fz_var(mask);
    fz_var(pixels);
    // A warning held back as a repeat would not reach the hook for this image.
    fz_flush_warnings(ctx);
    warned = false;
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, request.number, 0);
        image = MaskedImageLoad::load(ctx, doc, ref);
        if (request.colour && request.keepIcc)
            m_profile = keptProfile(ctx, ref, request.colour->context());
        if (request.colour && m_profile.empty())
            plan = request.colour->forImage(ctx, doc, ref);
        if (plan.storedLabSamples)
            image = withStoredLabSamples(ctx, image);
        // The image holds its data (JPEG 2000 even decoded); the decode reads nothing of the
        // document, so other threads may read it meanwhile.
        lock.release();
        fz_try(ctx) {
            // Palette indices are asked for where they can be kept: not where a mask becomes
            // the alpha. Any trouble with them leaves the decode to the library.
            if (request.paletteForm && !(request.withAlpha && image->mask)) {
                fz_try(ctx) {
                    pix = IndexedImageDecode::decode(ctx, image, warned);
                }
                fz_catch(ctx) {
                    pix = nullptr;
                }
            }
            if (!pix)
                pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            fz_flush_warnings(ctx);
        }
        fz_always(ctx) {
            lock.retake();
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
        if (warned) {
            m_partial = true;
            pixels = survivingPixels(ctx, doc, request.number, image);
            // Flate data that breaks off mid-way keeps more rows than the library's filter
            // hands out.
            std::int64_t salvaged = 0;
            if (fz_image *copy = FlateSalvage::salvagedImage(ctx, image, pixels, &salvaged)) {
                fz_pixmap *better = nullptr;
                fz_var(better);
                fz_try(ctx) {
                    better =
                        fz_get_pixmap_from_image(ctx, copy, nullptr, nullptr, nullptr, nullptr);
                }
                fz_always(ctx) {
                    fz_drop_image(ctx, copy);
                }
                fz_catch(ctx) {
                    better = nullptr;
                }
                if (better) {
                    fz_drop_pixmap(ctx, pix);
                    pix = better;
                    pixels = salvaged;
                }
            }
        }
        if (request.withAlpha && image->mask) {
            mask = fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
        }
        if (request.withStored && !m_partial)
            m_stored.read(ref, image, request.withAlpha);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, pix);
        pdf_drop_obj(ctx, ref);
        lock.release();
        return false;
    }
    if (m_partial && pixels == 0) {
        // Not one pixel came out of the data (a cut before the first row, or data that is
        // no longer what its filter says, such as an encrypted stream whose key is lost):
        // the library's padding alone is no picture.
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, pix);
        pdf_drop_obj(ctx, ref);
        lock.release();
        return false;
    }
    // A cut JPEG is no JPEG file: the decoded rows are written instead; nor is one whose samples
    // a profile turns into other colours (an output intent of its space).
    if (request.passThroughJpeg && !m_partial && !plan)
        m_jpeg = passableJpeg(ctx, ref);
    pdf_drop_obj(ctx, ref);
    lock.release();
    // The indices are kept beside the fitted pixels only where every pixel is its palette
    // entry: no mask made alpha of it, no white laid over what its data lacked.
    fz_pixmap *indices = request.paletteForm && !mask && !m_partial && isPlainIndexed(ctx, pix)
                             ? fz_keep_pixmap(ctx, pix)
                             : nullptr;
    std::vector<std::uint8_t> palette;
    m_colourManaged = static_cast<bool>(plan);
    pix = fitOrKeepGray(ctx, pix, request.keepGray && !mask, &palette, &plan);
    if (indices && pix && !palette.empty()) {
        m_indices = indices;
        m_palette = std::move(palette);
    } else {
        fz_drop_pixmap(ctx, indices);
    }
    if (pix && mask)
        applyMask(ctx, pix, mask);
    m_masked = pix && mask;
    fz_drop_pixmap(ctx, mask);
    if (pix && m_partial && pixels > 0)
        whitenFrom(ctx, pix, pixels);
    if (!pix) {
        fz_drop_buffer(ctx, m_jpeg);
        m_jpeg = nullptr;
    }
    m_pixmap = pix;
    return pix != nullptr;
}

} // namespace tt::extraction
