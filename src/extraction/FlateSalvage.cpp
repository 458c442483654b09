/*
 * Rescues image samples from zlib data that breaks part way, through zlib directly and the
 * library's own image type. salvagedImage inflates the source up to the fault, deflates that
 * prefix into a sound stream, wraps it in a new image and has deliveredPixels count what the new
 * image yields. The copy is handed back only if that count beats the caller's. Library errors
 * travel by longjmp and C++ ones by exception, so each kind is caught before it can reach the
 * other's frames.
 */
#include "extraction/FlateSalvage.h"

#include <algorithm>
#include <new>
#include <string>

#include <zlib.h>

extern "C" {
#include <mupdf/fitz.h>
}

namespace tt::extraction {

namespace {

// What inflate gives of data before its first fault (or its end), at most limit bytes.
std::string inflatedPrefix(const unsigned char *data, std::size_t size, std::int64_t limit) {
    // Inflates block by block and keeps what came out whatever the return code, so a fault costs
    // only the bytes after it. The loop may overshoot limit by part of a block, hence the final
    // resize.
    std::string out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<unsigned char *>(data);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 0x7FFFFFFF));
    unsigned char block[16384];
    while (static_cast<std::int64_t>(out.size()) < limit) {
        z.next_out = block;
        z.avail_out = sizeof block;
        const int code = inflate(&z, Z_NO_FLUSH);
        // zlib leaves next_out past what it wrote before it met the fault: those bytes count.
        out.append(reinterpret_cast<const char *>(block), sizeof block - z.avail_out);
        // Input used up with room left in the block means nothing more is pending. A full block
        // may still have output waiting inside zlib, so the loop goes round again even without
        // input.
        if (code != Z_OK || (z.avail_out != 0 && z.avail_in == 0))
            break;
    }
    inflateEnd(&z);
    if (static_cast<std::int64_t>(out.size()) > limit)
        out.resize(static_cast<std::size_t>(limit));
    return out;
}

// bytes as one sound zlib stream in a library buffer.
fz_buffer *deflated(fz_context *ctx, const std::string &bytes) {
    // compressBound gives the worst-case size, so the buffer can't be too small; compress2 then
    // writes the real length back into size.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    fz_buffer *buffer = fz_new_buffer(ctx, size);
    if (compress2(buffer->data, &size, reinterpret_cast<const Bytef *>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 1) != Z_OK) {
        fz_drop_buffer(ctx, buffer);
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot deflate the salvaged rows");
    }
    buffer->len = size;
    return buffer;
}

} // namespace

std::int64_t FlateSalvage::inflatedLimit(const fz_image *image) {
    const int components = image->imagemask ? 1 : image->n;
    // For 10 RGB pixels at 8 bits, 240 bits make 30 bytes, 31 with the tag; 4 such rows allow 124
    // bytes.
    const std::int64_t rowBytes =
        (std::int64_t{image->w} * components * image->bpc + 7) / 8 + 1; // + a PNG tag byte
    return rowBytes * std::max(image->h, 0);
}

std::int64_t FlateSalvage::deliveredPixels(fz_context *ctx, fz_stream *stream,
                                           const fz_image *image) {
    const int components = image->imagemask ? 1 : image->n;
    const std::int64_t pixelBits = std::int64_t{components} * image->bpc;
    const std::int64_t rowBytes = (std::int64_t{image->w} * pixelBits + 7) / 8;
    if (rowBytes <= 0 || image->h <= 0 || pixelBits <= 0)
        return -1;
    const std::int64_t wanted = rowBytes * image->h;
    std::int64_t total = 0;
    // Changed inside fz_try and read after a longjmp, so without fz_var its value could be lost.
    fz_var(total);
    fz_try(ctx) {
        unsigned char buffer[16384];
        while (total < wanted) {
            const size_t got = fz_read(ctx, stream, buffer, sizeof buffer);
            if (got == 0)
                break;
            total += static_cast<std::int64_t>(got);
        }
    }
    fz_catch(ctx) { /* the decoder gave up somewhere: what it delivered before counts */
    }
    // The last read may run past the image. With 10 RGB pixels a row (30 bytes), 95 bytes
    // delivered make 3 rows, and the 5 bytes over hold 1 whole pixel: 31.
    total = std::min(total, wanted);
    return (total / rowBytes) * image->w +
           std::min<std::int64_t>((total % rowBytes) * 8 / pixelBits, image->w);
}

fz_image *FlateSalvage::salvagedImage(fz_context *ctx, fz_image *image, std::int64_t known,
                                      std::int64_t *pixels) {
    fz_compressed_buffer *source = fz_compressed_image_buffer(ctx, image);
    // A Lab image's decode array is stored already scaled; made anew it would be scaled twice.
    if (!source || !source->buffer || source->params.type != FZ_IMAGE_FLATE || image->w <= 0 ||
        image->h <= 0 || fz_colorspace_is_lab(ctx, image->colorspace))
        return nullptr;
    std::string prefix;
    try {
        prefix = inflatedPrefix(source->buffer->data, source->buffer->len, inflatedLimit(image));
    } catch (const std::bad_alloc &) {
        return nullptr; // no exception may cross the library's frames
    }
    if (prefix.empty())
        return nullptr;

    fz_compressed_buffer *buffer = nullptr;
    fz_image *copy = nullptr;
    fz_stream *stream = nullptr;
    fz_var(buffer);
    fz_var(copy);
    fz_var(stream);
    fz_try(ctx) {
        buffer = fz_malloc_struct(ctx, fz_compressed_buffer);
        // The prefix still has its predictor bytes, as only the zlib layer was undone, so the
        // source's parameters fit it unchanged.
        buffer->params = source->params;
        buffer->buffer = deflated(ctx, prefix);
        fz_compressed_buffer *held = buffer;
        buffer = nullptr; // the image takes it over, also when it fails
        copy = fz_new_image_from_compressed_buffer(
            ctx, image->w, image->h, image->bpc, image->colorspace, image->xres, image->yres,
            image->interpolate, image->imagemask, image->decode,
            image->use_colorkey ? image->colorkey : nullptr, held, image->mask);
        int l2factor = 0;
        stream = fz_open_image_decomp_stream_from_buffer(ctx, fz_compressed_image_buffer(ctx, copy),
                                                         &l2factor);
        *pixels = deliveredPixels(ctx, stream, copy);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        // Set only if deflating failed; after the hand-over it is null and the drop does nothing.
        fz_drop_compressed_buffer(ctx, buffer);
        fz_drop_image(ctx, copy);
        return nullptr;
    }
    // An equal count gains nothing, so the copy goes. Otherwise the caller owns the returned
    // reference and must drop it; the source image is left as it was.
    if (*pixels <= known) {
        fz_drop_image(ctx, copy);
        return nullptr;
    }
    return copy;
}

} // namespace tt::extraction
