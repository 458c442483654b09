#include "extraction/ImageBands.h"

#include "extraction/CieSpaces.h"
#include "extraction/FlateSalvage.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/MaskedImageLoad.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The library's own steps of an image decode, exported but not declared in its headers.
void fz_decode_indexed_tile(fz_context *ctx, fz_pixmap *pix, const float *decode, int maxval);
}

namespace tt::extraction {

namespace {

// The filters whose decoded stream gives the image's rows in order. The others (JPEG 2000,
// and image files embedded whole) are decoded by the library in one piece.
bool rowsInOrder(int type) {
    switch (type) {
    case FZ_IMAGE_RAW:
    case FZ_IMAGE_FAX:
    case FZ_IMAGE_FLATE:
    case FZ_IMAGE_LZW:
    case FZ_IMAGE_RLD:
    case FZ_IMAGE_JBIG2:
    case FZ_IMAGE_JPEG:
        return true;
    default:
        return false;
    }
}

// A JPEG whose frame header gives no height (or one past the image's) has the image's height
// put in, as the library's own decode does before it reads the stream.
void patchJpegHeight(fz_buffer *buffer, int height) {
    unsigned char *s = buffer->data;
    unsigned char *e = s + buffer->len;
    for (unsigned char *d = s + 2; s < d && d < e - 9 && d[0] == 0xFF;
         d += (d[2] << 8 | d[3]) + 2) {
        if (d[1] < 0xC0 || (0xC3 < d[1] && d[1] < 0xC9) || 0xCB < d[1])
            continue;
        if ((d[5] == 0 && d[6] == 0) || ((d[5] << 8) | d[6]) > height) {
            d[5] = static_cast<unsigned char>((height >> 8) & 0xFF);
            d[6] = static_cast<unsigned char>(height & 0xFF);
        }
    }
}

} // namespace

ImageBands::ImageBands(fz_context *ctx, pdf_document *doc, int num, bool &warned, Fit fit,
                       View view)
    : m_ctx(ctx), m_doc(doc), m_num(num), m_warned(warned), m_fit(fit), m_view(view) {}

ImageBands::~ImageBands() {
    fz_drop_pixmap(m_ctx, m_band);
    fz_drop_stream(m_ctx, m_unpacked);
    fz_drop_stream(m_ctx, m_stream);
    fz_drop_image(m_ctx, m_image);
}

ImageBands::Opened ImageBands::open(bool withAlpha, bool storedLabSamples) {
    fz_context *ctx = m_ctx;
    pdf_obj *ref = nullptr;
    bool streamable = false;
    fz_var(ref);
    fz_var(streamable);
    fz_flush_warnings(ctx);
    m_warned = false;
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, m_doc, m_num, 0);
        m_image = MaskedImageLoad::load(ctx, m_doc, ref);
        if (storedLabSamples)
            m_image = withStoredLabSamples(ctx, m_image);
        fz_image *image = m_image;
        fz_compressed_buffer *buffer = fz_compressed_image_buffer(ctx, image);
        const int type = buffer ? buffer->params.type : FZ_IMAGE_UNKNOWN;
        streamable = buffer && buffer->buffer && rowsInOrder(type) && !image->use_colorkey &&
                     !image->scalable && !image->decoded && !(withAlpha && image->mask) &&
                     image->w > 0 && image->h > 0 &&
                     !(type == FZ_IMAGE_JPEG && image->invert_cmyk_jpeg &&
                       fz_colorspace_is_cmyk(ctx, image->colorspace) &&
                       buffer->params.u.jpeg.color_transform);
        if (streamable) {
            if (type == FZ_IMAGE_JPEG)
                patchJpegHeight(buffer->buffer, image->h);
            openStreams();
            m_bandRows = static_cast<int>(
                std::clamp<std::int64_t>(kBandBytes / (std::int64_t{image->w} * 4), 1, image->h));
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) {
        return Opened::Failed;
    }
    if (!streamable)
        return Opened::NotStreamable;
    if (!decodeBand())
        return Opened::Failed;
    if (m_ended && !salvageFlate())
        return Opened::Failed;
    // Not one pixel came out of the data: the padding alone is no picture.
    if (m_partial && m_delivered == 0)
        return Opened::Failed;
    m_primed = true;
    m_shape = m_view(ctx, m_band);
    m_shape.h = m_image->h;
    m_shape.samples = nullptr;
    return Opened::Streaming;
}

void ImageBands::openStreams() {
    fz_context *ctx = m_ctx;
    fz_image *image = m_image;
    int l2factor = 0;
    m_stream = fz_open_image_decomp_stream_from_buffer(ctx, fz_compressed_image_buffer(ctx, image),
                                                       &l2factor);
    m_indexed = fz_colorspace_is_indexed(ctx, image->colorspace);
    if (image->bpc != 8)
        m_unpacked = fz_unpack_stream(ctx, m_stream, image->bpc, image->w, image->h, image->n,
                                      m_indexed, 0, 0);
}

bool ImageBands::salvageFlate() {
    // Only the first band is taken again: the filter's loss is a few kilobytes of rows, all of a
    // small image's but a sliver of a large one's, whose earlier bands are gone by then.
    std::int64_t pixels = 0;
    fz_image *copy = FlateSalvage::salvagedImage(m_ctx, m_image, m_delivered, &pixels);
    if (!copy)
        return true;
    fz_drop_stream(m_ctx, m_unpacked);
    fz_drop_stream(m_ctx, m_stream);
    m_unpacked = nullptr;
    m_stream = nullptr;
    fz_drop_image(m_ctx, m_image);
    m_image = copy;
    bool opened = true;
    fz_var(opened);
    fz_try(m_ctx) {
        openStreams();
    }
    fz_catch(m_ctx) {
        opened = false;
    }
    if (!opened)
        return false;
    m_nextRow = 0;
    m_ended = false;
    m_delivered = 0;
    return decodeBand();
}

bool ImageBands::decodeBand() {
    fz_context *ctx = m_ctx;
    fz_image *image = m_image;
    const int rows = std::min(m_bandRows, image->h - m_nextRow);
    fz_drop_pixmap(ctx, m_band);
    m_band = nullptr;
    fz_pixmap *tile = nullptr;
    bool shortRead = false;
    std::int64_t firstMissing = -1;
    fz_var(tile);
    fz_var(shortRead);
    fz_var(firstMissing);
    fz_try(ctx) {
        tile = fz_new_pixmap(ctx, image->colorspace, image->w, rows, nullptr,
                             image->colorspace == nullptr);
        const int n = fz_pixmap_components(ctx, tile);
        const std::size_t stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, tile));
        unsigned char *samples = fz_pixmap_samples(ctx, tile);
        const std::size_t wanted = stride * static_cast<std::size_t>(rows);
        const std::size_t got = fz_read(ctx, m_unpacked ? m_unpacked : m_stream, samples, wanted);
        if (got < wanted) {
            std::memset(samples + got, 0, wanted - got);
            shortRead = true;
            if (!m_ended)
                firstMissing = std::int64_t{m_nextRow} * image->w +
                               static_cast<std::int64_t>(got / stride) * image->w +
                               static_cast<std::int64_t>((got % stride) / n);
        }
        if (image->imagemask) {
            // 0 is opaque and 1 transparent in a stencil: inverted to alpha.
            for (std::size_t i = 0; i < wanted; ++i)
                samples[i] = static_cast<unsigned char>(~samples[i]);
        }
        if (m_indexed) {
            fz_decode_indexed_tile(ctx, tile, image->decode, (1 << image->bpc) - 1);
            fz_pixmap *base = fz_convert_indexed_pixmap_to_base(ctx, tile);
            fz_drop_pixmap(ctx, tile);
            tile = base;
        } else if (image->use_decode) {
            fz_decode_tile(ctx, tile, image->decode);
        }
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, tile);
        return false;
    }
    fz_flush_warnings(ctx);
    m_band = m_fit(ctx, tile);
    if (!m_band)
        return false;
    const std::int64_t bandStart = std::int64_t{m_nextRow} * image->w;
    if (!m_ended) {
        if (shortRead) {
            m_ended = true;
            m_delivered = firstMissing;
        } else {
            m_delivered = bandStart + std::int64_t{rows} * image->w;
        }
    }
    m_partial = m_partial || m_ended || m_warned;
    if (m_delivered < bandStart + std::int64_t{rows} * image->w) {
        // What the data lacks is white: the library's zeros would show as black and pass for
        // picture content.
        const int n = fz_pixmap_components(ctx, m_band);
        const std::ptrdiff_t stride = fz_pixmap_stride(ctx, m_band);
        unsigned char *samples = fz_pixmap_samples(ctx, m_band);
        const std::int64_t from = std::max<std::int64_t>(m_delivered - bandStart, 0);
        for (std::int64_t y = from / image->w; y < rows; ++y) {
            const std::int64_t x0 = y == from / image->w ? from % image->w : 0;
            std::memset(samples + y * stride + x0 * n, 0xFF,
                        static_cast<std::size_t>((image->w - x0) * n));
        }
    }
    m_nextRow += rows;
    return true;
}

bool ImageBands::twoLevels() const {
    // The library widens one-bit samples to 0 and 255 and a decode array of [0 1] or [1 0]
    // keeps them there; the rows the data lacks are white, 255. The bands keep such an image
    // gray, one component.
    const fz_image *image = m_image;
    return image && !image->imagemask && image->bpc == 1 && image->n == 1 && image->colorspace &&
           fz_colorspace_is_gray(m_ctx, image->colorspace) && m_shape.n == 1 &&
           m_shape.colorspace.empty() &&
           (!image->use_decode || (image->decode[0] == 0 && image->decode[1] == 1) ||
            (image->decode[0] == 1 && image->decode[1] == 0));
}

bool ImageBands::opaque() const {
    return m_image && !m_image->imagemask && m_image->colorspace;
}

bool ImageBands::nextBand(imaging::PixmapView &band) {
    // The library turns a refused allocation into a failure like any other; the allocator's
    // count on this thread tells the two apart.
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const bool made = makeBand(band);
    m_refusedMemory = !made && LibraryAllocator::memory_refused_since(before);
    return made;
}

bool ImageBands::makeBand(imaging::PixmapView &band) {
    band = m_shape;
    band.h = 0;
    if (!m_image)
        return false;
    if (!m_primed) {
        if (m_nextRow >= m_image->h)
            return true;
        if (!decodeBand())
            return false;
    }
    m_primed = false;
    band = m_view(m_ctx, m_band);
    return true;
}

} // namespace tt::extraction
