// This file implements the rules by which an image's JPEG stream passes through unchanged:
// the frame header read from its bytes, and what its dictionary and bytes must say.
#include "extraction/JpegPassThrough.h"

#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

namespace {

// marker points at the 0xFF of a segment, so its length field is at offset 2 and its payload at 4.
// The length counts its own two bytes: 7 is those plus the five letters, which keeps the
// comparison inside the segment.
bool isAdobeSegment(const std::uint8_t *marker, std::size_t length) {
    return marker[1] == 0xEE && length >= 7 && std::memcmp(marker + 4, "Adobe", 5) == 0;
}

// The image dictionary allows its stream to be written out as a JPEG file unchanged; the bytes
// themselves are checked by the caller.
bool dictionaryAllowsJpeg(fz_context *ctx, pdf_obj *dict, int *components, int *w, int *h) {
    pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    // An array of one filter means the same as the bare name. With a longer chain the raw stream
    // would still be wrapped in another encoding.
    if (pdf_is_array(ctx, filter)) {
        if (pdf_array_len(ctx, filter) != 1)
            return false;
        filter = pdf_array_get(ctx, filter, 0);
    }
    if (!pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode)))
        return false;
    // Only the two device names pass; a space written as an array, such as an ICC-based or indexed
    // one, is refused here.
    pdf_obj *cs = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
    if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceGray)))
        *components = 1;
    else if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceRGB)))
        *components = 3;
    else
        return false;
    // These entries change how the samples are shown or masked, and a bare JPEG file would lose
    // them.
    if (pdf_dict_get(ctx, dict, PDF_NAME(Decode)) || pdf_dict_get(ctx, dict, PDF_NAME(Mask)) ||
        pdf_dict_get(ctx, dict, PDF_NAME(SMask)) ||
        pdf_dict_get(ctx, dict, PDF_NAME(SMaskInData)) ||
        pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask)))
        return false;
    if (pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent)) != 8)
        return false;
    pdf_obj *parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
    if (pdf_is_array(ctx, parms))
        parms = pdf_array_get(ctx, parms, 0);
    if (pdf_is_dict(ctx, parms) && pdf_dict_get(ctx, parms, PDF_NAME(ColorTransform)))
        return false;
    *w = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    *h = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    return true;
}

} // namespace

// Walks the segments from just after the start-of-image marker, each length leading to the next
// marker. Once a frame header has been read, reaching the scan, the end or a segment that overruns
// the data still gives true; before that, each of them gives false.
bool readJpegFrame(std::span<const std::uint8_t> bytes, JpegFrame &frame) {
    const std::size_t size = bytes.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    frame = {};
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (bytes[pos] != 0xFF)
            return false;
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length field
            pos += 2;
            continue;
        }
        // What follows a scan header is entropy-coded data, which can't be stepped over by segment
        // lengths.
        if (marker == 0xD9 || marker == 0xDA) // end of image, or the scan
            return frame.marker != 0;
        const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        // Past this check the whole segment lies inside bytes, so the reads of its payload need no
        // bounds tests of their own.
        if (length < 2 || pos + 2 + length > size)
            return frame.marker != 0;
        if (isAdobeSegment(bytes.data() + pos, length))
            frame.adobe = true;
        // 0xC4, 0xC8 and 0xCC fall in the frame range but are the Huffman tables, a reserved
        // marker and the arithmetic conditioning.
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            if (frame.marker != 0) // a second frame: hierarchical coding
                return false;
            const std::uint8_t *sof = bytes.data() + pos + 4;
            // The first test keeps sof[5] inside the segment. Three components need a length of 8
            // + 9 = 17, and pos then moves on by 19.
            if (length < 8 || length != 8 + 3 * std::size_t(sof[5]))
                return false;
            frame.marker = marker;
            frame.precision = sof[0];
            frame.height = (sof[1] << 8) | sof[2];
            frame.width = (sof[3] << 8) | sof[4];
            frame.components = sof[5];
        }
        pos += 2 + length;
    }
    return frame.marker != 0;
}

bool isBaselineJpeg(std::span<const std::uint8_t> bytes, int components, int width, int height) {
    JpegFrame frame;
    // Size and component count come from the dictionary, so a stream that disagrees with it is
    // refused and its pixels are used instead.
    return readJpegFrame(bytes, frame) && frame.marker == 0xC0 && frame.precision == 8 &&
           frame.width == width && frame.height == height && frame.components == components;
}

fz_buffer *passableJpeg(fz_context *ctx, pdf_obj *ref) {
    fz_buffer *raw = nullptr;
    fz_buffer *passable = nullptr;
    fz_var(raw);
    fz_var(passable);
    fz_try(ctx) {
        int components = 0, w = 0, h = 0;
        if (dictionaryAllowsJpeg(ctx, ref, &components, &w, &h)) {
            raw = pdf_load_raw_stream(ctx, ref);
            unsigned char *data = nullptr;
            const size_t size = fz_buffer_storage(ctx, raw, &data);
            if (isBaselineJpeg({data, size}, components, w, h)) {
                // Ownership moves to passable, so the drop in fz_always frees only a buffer that
                // was refused.
                passable = raw;
                raw = nullptr;
            }
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, raw);
    }
    fz_catch(ctx) { /* no pass-through for this image; the pixels still serve */
    }
    return passable;
}

} // namespace tt::extraction
