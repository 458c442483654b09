#include "extraction/IndexedImageDecode.h"

#include <cstddef>

extern "C" {
// The library's own step of an image decode, exported but not declared in its headers.
void fz_decode_indexed_tile(fz_context *ctx, fz_pixmap *pix, const float *decode, int maxval);
}

namespace tt::extraction {

namespace {

// The filters whose decoded stream is the image's samples, row after row, as they are.
bool plainRows(int type) {
    switch (type) {
    case FZ_IMAGE_RAW:
    case FZ_IMAGE_FLATE:
    case FZ_IMAGE_LZW:
    case FZ_IMAGE_RLD:
        return true;
    default:
        return false;
    }
}

} // namespace

fz_pixmap *IndexedImageDecode::decode(fz_context *ctx, fz_image *image, const bool &warned) {
    fz_compressed_buffer *buffer = fz_compressed_image_buffer(ctx, image);
    if (!buffer || !buffer->buffer || !plainRows(buffer->params.type) || !image->colorspace ||
        !fz_colorspace_is_indexed(ctx, image->colorspace) || image->n != 1 || image->use_colorkey ||
        image->imagemask || image->decoded || image->scalable || image->w <= 0 || image->h <= 0 ||
        (image->bpc != 1 && image->bpc != 2 && image->bpc != 4 && image->bpc != 8))
        return nullptr;
    // Eight-bit indices into gray levels are no fewer bytes than the gray picture itself,
    // which compresses better: its neighbouring levels are close, neighbouring indices need
    // not be.
    if (image->bpc == 8 && fz_colorspace_n(ctx, image->colorspace->u.indexed.base) == 1)
        return nullptr;
    fz_stream *stream = nullptr;
    fz_stream *unpacked = nullptr;
    fz_pixmap *tile = nullptr;
    fz_var(stream);
    fz_var(unpacked);
    fz_var(tile);
    fz_try(ctx) {
        int l2factor = 0;
        stream = fz_open_image_decomp_stream_from_buffer(ctx, buffer, &l2factor);
        if (image->bpc != 8)
            unpacked = fz_unpack_stream(ctx, stream, image->bpc, image->w, image->h, 1, 1, 0, 0);
        tile = fz_new_pixmap(ctx, image->colorspace, image->w, image->h, nullptr, 0);
        const std::size_t wanted = static_cast<std::size_t>(fz_pixmap_stride(ctx, tile)) *
                                   static_cast<std::size_t>(image->h);
        const std::size_t got =
            fz_read(ctx, unpacked ? unpacked : stream, fz_pixmap_samples(ctx, tile), wanted);
        fz_flush_warnings(ctx);
        if (got < wanted || warned) {
            fz_drop_pixmap(ctx, tile);
            tile = nullptr;
        } else {
            fz_decode_indexed_tile(ctx, tile, image->decode, (1 << image->bpc) - 1);
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, unpacked);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, tile);
        fz_rethrow(ctx);
    }
    return tile;
}

} // namespace tt::extraction
