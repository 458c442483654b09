#include "extraction/StoredImageReader.h"

#include "extraction/JpegPassThrough.h"

#include <cstring>
#include <span>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace tt::extraction {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The filters that may come before an image's own: lossless, decoded exactly.
bool isPlainFilter(fz_context *ctx, pdf_obj *name) {
    static const char *const kPlain[] = {"FlateDecode",     "Fl",  "LZWDecode",      "LZW",
                                         "ASCII85Decode",   "A85", "ASCIIHexDecode", "AHx",
                                         "RunLengthDecode", "RL"};
    if (!pdf_is_name(ctx, name))
        return false;
    for (const char *plain : kPlain)
        if (std::strcmp(pdf_to_name(ctx, name), plain) == 0)
            return true;
    return false;
}

// The image's own filter when every filter before it is a plain one; nullptr otherwise.
pdf_obj *imageFilter(fz_context *ctx, pdf_obj *dict) {
    pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_name(ctx, filter))
        return filter;
    const int count = pdf_array_len(ctx, filter);
    if (count == 0)
        return nullptr;
    for (int i = 0; i + 1 < count; ++i)
        if (!isPlainFilter(ctx, pdf_array_get(ctx, filter, i)))
            return nullptr;
    return pdf_array_get(ctx, filter, count - 1);
}

// What the dictionary's /Decode array does to components samples of one bit or more.
enum class Decode { Identity, Inverted, Other };

Decode decodeOf(fz_context *ctx, pdf_obj *dict, int components) {
    pdf_obj *decode = pdf_dict_get(ctx, dict, PDF_NAME(Decode));
    if (!decode)
        return Decode::Identity;
    if (pdf_array_len(ctx, decode) != 2 * components)
        return Decode::Other;
    bool identity = true, inverted = true;
    for (int i = 0; i < components; ++i) {
        const float low = pdf_array_get_real(ctx, decode, 2 * i);
        const float high = pdf_array_get_real(ctx, decode, 2 * i + 1);
        identity = identity && low == 0 && high == 1;
        inverted = inverted && low == 1 && high == 0;
    }
    return identity ? Decode::Identity : inverted ? Decode::Inverted : Decode::Other;
}

std::uint32_t big32(const std::uint8_t *p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

struct Jpeg2000Facts {
    bool boxed = false;   // a JP2 file, not a bare codestream
    int components = 0;   // 0 when unknown
    int enumerated = -1;  // the colr box's enumerated colour space; -1 none
    bool palette = false; // a pclr box
};

// The facts of a JP2 file's header box or of a bare codestream's SIZ segment. False when the
// bytes are neither.
bool readJpeg2000(Bytes bytes, Jpeg2000Facts &facts) {
    static const std::uint8_t kSignature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
    if (bytes.size() >= 42 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF &&
        bytes[3] == 0x51) {
        facts.components = (bytes[40] << 8) | bytes[41];
        return true;
    }
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return false;
    facts.boxed = true;
    // Boxes of the file, then of the header superbox.
    std::size_t pos = sizeof kSignature, end = bytes.size();
    while (pos + 8 <= end) {
        std::size_t length = big32(bytes.data() + pos);
        const std::uint8_t *type = bytes.data() + pos + 4;
        if (length == 0)
            length = end - pos;
        if (length < 8 || pos + length > end)
            break;
        const std::uint8_t *body = type + 4;
        const std::size_t bodySize = length - 8;
        if (std::memcmp(type, "jp2h", 4) == 0) {
            end = pos + length;
            pos += 8;
            continue;
        }
        if (std::memcmp(type, "ihdr", 4) == 0 && bodySize >= 10)
            facts.components = (body[8] << 8) | body[9];
        else if (std::memcmp(type, "colr", 4) == 0 && bodySize >= 7 && body[0] == 1)
            facts.enumerated = static_cast<int>(big32(body + 3));
        else if (std::memcmp(type, "pclr", 4) == 0)
            facts.palette = true;
        pos += length;
    }
    return true;
}

// The stored JPEG 2000 data shows in the colours the PDF gives it: its channels are the
// image's, and the PDF names no colour space, or names the one the data has (gray or RGB, with
// nothing that maps the samples first).
bool jpeg2000ColoursAgree(fz_context *ctx, pdf_obj *dict, fz_image *image,
                          const Jpeg2000Facts &facts) {
    // A channel more than the PDF uses is an alpha channel a viewer would apply.
    if (!facts.palette && facts.components != 0 && facts.components != image->n)
        return false;
    if (!pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace)))
        return true;
    if (facts.palette || !image->colorspace)
        return false;
    const enum fz_colorspace_type type = fz_colorspace_type(ctx, image->colorspace);
    if (type == FZ_COLORSPACE_GRAY)
        return facts.components == 1 && (facts.enumerated == -1 || facts.enumerated == 17);
    if (type == FZ_COLORSPACE_RGB)
        return facts.components == 3 &&
               (facts.enumerated == -1 || facts.enumerated == 16 || facts.enumerated == 18);
    return false;
}

Bytes spanOf(fz_context *ctx, fz_buffer *buffer) {
    unsigned char *data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    return {data, size};
}

} // namespace

StoredImageReader::~StoredImageReader() {
    fz_drop_buffer(m_ctx, m_bytes);
    fz_drop_buffer(m_ctx, m_globals);
}

void StoredImageReader::read(pdf_obj *dict, fz_image *image, bool withAlpha) {
    fz_try(m_ctx) {
        readOrThrow(dict, image, withAlpha);
    }
    fz_catch(m_ctx) {
        m_stored = {};
    }
}

void StoredImageReader::readOrThrow(pdf_obj *dict, fz_image *image, bool withAlpha) {
    fz_context *ctx = m_ctx;
    m_stored = {};
    pdf_obj *filter = imageFilter(ctx, dict);
    if (!filter || image->use_colorkey || (withAlpha && image->mask))
        return;
    fz_compressed_buffer *compressed = fz_compressed_image_buffer(ctx, image);
    const enum fz_colorspace_type colours =
        image->colorspace ? fz_colorspace_type(ctx, image->colorspace) : FZ_COLORSPACE_NONE;
    // A stencil mask shows its painted samples as the gray image shows black.
    const bool oneBitGray = image->bpc == 1 && (image->imagemask || colours == FZ_COLORSPACE_GRAY);

    if (pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode))) {
        if (!compressed || compressed->params.type != FZ_IMAGE_JPEG ||
            compressed->params.u.jpeg.color_transform != -1 || image->imagemask ||
            decodeOf(ctx, dict, image->n) != Decode::Identity)
            return;
        const Bytes bytes = spanOf(ctx, compressed->buffer);
        JpegFrame frame;
        // Huffman-coded baseline, extended or progressive frames of 8-bit samples, which every
        // reader decodes alike.
        if (!readJpegFrame(bytes, frame) || frame.marker > 0xC2 || frame.precision != 8 ||
            frame.components != image->n || frame.width != image->w || frame.height != image->h)
            return;
        // Readers take a CMYK JPEG with the Adobe segment as inverted, as the library does;
        // without it they disagree.
        const bool colourOk = (colours == FZ_COLORSPACE_GRAY && image->n == 1) ||
                              (colours == FZ_COLORSPACE_RGB && image->n == 3) ||
                              (colours == FZ_COLORSPACE_CMYK && image->n == 4 && frame.adobe);
        if (!colourOk)
            return;
        m_bytes = fz_keep_buffer(ctx, compressed->buffer);
        m_stored.form = StoredImage::Form::Jpeg;
        m_stored.bytes = bytes;
    } else if (pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode))) {
        if (pdf_dict_get(ctx, dict, PDF_NAME(Decode)) ||
            pdf_dict_get_int(ctx, dict, PDF_NAME(SMaskInData)) != 0)
            return;
        // The library leaves JPX data undecoded in a stream's filters.
        fz_buffer *buffer = pdf_load_stream(ctx, dict);
        const Bytes bytes = spanOf(ctx, buffer);
        Jpeg2000Facts facts;
        if (!readJpeg2000(bytes, facts) || !jpeg2000ColoursAgree(ctx, dict, image, facts)) {
            fz_drop_buffer(ctx, buffer);
            return;
        }
        m_bytes = buffer;
        m_stored.form = facts.boxed ? StoredImage::Form::Jp2 : StoredImage::Form::J2k;
        m_stored.bytes = bytes;
    } else if (pdf_name_eq(ctx, filter, PDF_NAME(JBIG2Decode))) {
        if (!compressed || compressed->params.type != FZ_IMAGE_JBIG2 ||
            !compressed->params.u.jbig2.embedded || !oneBitGray ||
            decodeOf(ctx, dict, 1) != Decode::Identity)
            return;
        if (fz_jbig2_globals *globals = compressed->params.u.jbig2.globals) {
            m_globals = fz_keep_buffer(ctx, fz_jbig2_globals_data(ctx, globals));
            m_stored.globals = spanOf(ctx, m_globals);
        }
        m_bytes = fz_keep_buffer(ctx, compressed->buffer);
        m_stored.form = StoredImage::Form::Jbig2;
        m_stored.bytes = spanOf(ctx, m_bytes);
    } else if (pdf_name_eq(ctx, filter, PDF_NAME(CCITTFaxDecode))) {
        if (!compressed || compressed->params.type != FZ_IMAGE_FAX || !oneBitGray)
            return;
        const Decode decode = decodeOf(ctx, dict, 1);
        const auto &fax = compressed->params.u.fax;
        if (decode == Decode::Other || fax.columns != image->w)
            return;
        imaging::FaxParameters parameters;
        parameters.width = image->w;
        parameters.height = image->h;
        parameters.k = fax.k;
        parameters.byteAlign = fax.encoded_byte_align;
        parameters.endOfLine = fax.end_of_line;
        // The filter gives black pixels as 0 unless BlackIs1; a gray 0 is black.
        parameters.negative = (fax.black_is_1 != 0) != (decode == Decode::Inverted);
        const Bytes bytes = spanOf(ctx, compressed->buffer);
        if (!imaging::FaxTiff::canCarry(parameters))
            return;
        m_bytes = fz_keep_buffer(ctx, compressed->buffer);
        m_stored.form = StoredImage::Form::Fax;
        m_stored.bytes = bytes;
        m_stored.fax = parameters;
    }
}

} // namespace tt::extraction
