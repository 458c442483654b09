#include "extraction/DecoderPeak.h"

#include <algorithm>
#include <set>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

namespace {

// Headers sit at the start of the data; a JPEG's frame header may follow its tables, and a JP2
// file's codestream its metadata boxes.
constexpr std::size_t kHeaderBytes = 64 * 1024;
// Forms inside forms followed for ofPage.
constexpr int kFormDepth = 3;

std::uint32_t big16(const unsigned char *p) {
    return (std::uint32_t(p[0]) << 8) | p[1];
}
std::uint32_t big32(const unsigned char *p) {
    return (big16(p) << 16) | big16(p + 2);
}

int intOr(fz_context *ctx, pdf_obj *dict, pdf_obj *key, int otherwise) {
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    return pdf_is_int(ctx, value) ? pdf_to_int(ctx, value) : otherwise;
}

bool isImageFilter(fz_context *ctx, pdf_obj *filter) {
    return pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode)) ||
           pdf_name_eq(ctx, filter, PDF_NAME(DCT)) || pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode));
}

// Opens, over chain (which it takes), the filter named by name with its parameters; nullptr
// (chain dropped) for a filter read no further here.
fz_stream *openFilter(fz_context *ctx, fz_stream *chain, pdf_obj *name, pdf_obj *parms) {
    fz_stream *opened = nullptr;
    fz_var(opened);
    fz_try(ctx) {
        if (pdf_name_eq(ctx, name, PDF_NAME(FlateDecode)) || pdf_name_eq(ctx, name, PDF_NAME(Fl)))
            opened = fz_open_flated(ctx, chain, 15);
        else if (pdf_name_eq(ctx, name, PDF_NAME(LZWDecode)) ||
                 pdf_name_eq(ctx, name, PDF_NAME(LZW)))
            opened = fz_open_lzwd(ctx, chain, intOr(ctx, parms, PDF_NAME(EarlyChange), 1), 9, 0, 0);
        else if (pdf_name_eq(ctx, name, PDF_NAME(ASCIIHexDecode)) ||
                 pdf_name_eq(ctx, name, PDF_NAME(AHx)))
            opened = fz_open_ahxd(ctx, chain);
        else if (pdf_name_eq(ctx, name, PDF_NAME(ASCII85Decode)) ||
                 pdf_name_eq(ctx, name, PDF_NAME(A85)))
            opened = fz_open_a85d(ctx, chain);
        else if (pdf_name_eq(ctx, name, PDF_NAME(RunLengthDecode)) ||
                 pdf_name_eq(ctx, name, PDF_NAME(RL)))
            opened = fz_open_rld(ctx, chain);
        const bool predicts =
            pdf_name_eq(ctx, name, PDF_NAME(FlateDecode)) || pdf_name_eq(ctx, name, PDF_NAME(Fl)) ||
            pdf_name_eq(ctx, name, PDF_NAME(LZWDecode)) || pdf_name_eq(ctx, name, PDF_NAME(LZW));
        const int predictor = pdf_dict_get_int(ctx, parms, PDF_NAME(Predictor));
        if (opened && predicts && predictor > 1) {
            fz_stream *inner = opened;
            opened = nullptr;
            fz_try(ctx) {
                opened =
                    fz_open_predict(ctx, inner, predictor, intOr(ctx, parms, PDF_NAME(Columns), 1),
                                    intOr(ctx, parms, PDF_NAME(Colors), 1),
                                    intOr(ctx, parms, PDF_NAME(BitsPerComponent), 8));
            }
            fz_always(ctx) {
                fz_drop_stream(ctx, inner);
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, chain);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return opened;
}

// The data of image object num as its image filter (DCTDecode, JPXDecode; the last of its
// filters) meets it: the raw data, decrypted, through the filters before it. nullptr for any
// other filter, or one before it that is read no further here.
fz_stream *openImageData(fz_context *ctx, pdf_document *doc, int num, pdf_obj *dict,
                         pdf_obj **imageFilter) {
    pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    pdf_obj *parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
    const int count = pdf_is_array(ctx, filter) ? pdf_array_len(ctx, filter) : 1;
    pdf_obj *last = pdf_is_array(ctx, filter) ? pdf_array_get(ctx, filter, count - 1) : filter;
    if (count < 1 || !isImageFilter(ctx, last))
        return nullptr;
    *imageFilter = last;
    fz_stream *stream = pdf_open_raw_stream_number(ctx, doc, num);
    for (int i = 0; i + 1 < count && stream; ++i)
        stream = openFilter(ctx, stream, pdf_array_get(ctx, filter, i),
                            pdf_is_array(ctx, parms) ? pdf_array_get(ctx, parms, i) : nullptr);
    return stream;
}

// A JPEG's frame header from the stream, with the markers before it: the segments before it
// are skipped by their lengths, up to a total that honest tables and metadata stay within.
std::uint64_t jpegFrom(fz_context *ctx, fz_stream *stream) {
    constexpr std::uint64_t kSkipBytes = std::uint64_t{16} << 20;
    unsigned char head[2];
    if (fz_read(ctx, stream, head, 2) != 2 || head[0] != 0xff || head[1] != 0xd8)
        return 0;
    std::uint64_t skipped = 0;
    while (skipped < kSkipBytes) {
        int c = fz_read_byte(ctx, stream);
        if (c == EOF)
            return 0;
        if (c != 0xff) {
            ++skipped;
            continue;
        }
        int marker = fz_read_byte(ctx, stream);
        while (marker == 0xff)
            marker = fz_read_byte(ctx, stream);
        if (marker == EOF || marker == 0xda || marker == 0xd9)
            return 0;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue;
        unsigned char length[2];
        if (fz_read(ctx, stream, length, 2) != 2)
            return 0;
        const std::uint32_t size = big16(length);
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            // The header alone, as the buffer parser reads it.
            unsigned char header[2 + 4 + 6] = {
                0xff, 0xd8, 0xff, static_cast<unsigned char>(marker), length[0], length[1]};
            if (fz_read(ctx, stream, header + 6, 6) != 6)
                return 0;
            return DecoderPeak::ofJpeg(header, sizeof header);
        }
        if (size < 2)
            return 0;
        skipped += fz_skip(ctx, stream, size - 2);
    }
    return 0;
}

void imagesOf(fz_context *ctx, pdf_obj *resources, int depth, std::set<int> &seen,
              std::vector<int> &images) {
    pdf_obj *xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj *xobject = pdf_dict_get_val(ctx, xobjects, i);
        const int num = pdf_to_num(ctx, xobject);
        if (num <= 0 || !seen.insert(num).second)
            continue;
        pdf_obj *subtype = pdf_dict_get(ctx, xobject, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Image)))
            images.push_back(num);
        else if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)) && depth < kFormDepth)
            imagesOf(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), depth + 1, seen, images);
    }
}

} // namespace

std::uint64_t DecoderPeak::ofJpeg(const unsigned char *data, std::uint64_t size) {
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return 0;
    std::uint64_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xff) {
            ++at;
            continue;
        }
        const unsigned marker = data[at + 1];
        if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        const std::uint32_t length = big16(data + at + 2);
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 10 > size || length < 8)
                return 0;
            const std::uint64_t height = big16(data + at + 5);
            const std::uint64_t width = big16(data + at + 7);
            const std::uint64_t components = data[at + 9];
            // A sequential decode holds a few rows of blocks; one in several scans holds every
            // block's coefficients, two bytes each.
            const bool sequential = marker == 0xc0 || marker == 0xc1 || marker == 0xc3 ||
                                    marker == 0xc5 || marker == 0xc9 || marker == 0xcb;
            const std::uint64_t blocksWide = (width + 7) / 8 + 1;
            const std::uint64_t blocksHigh = (std::max<std::uint64_t>(height, 1) + 7) / 8 + 1;
            return sequential ? blocksWide * 64 * 2 * components * 4 * 3
                              : blocksWide * blocksHigh * 64 * 2 * components;
        }
        if (marker == 0xda || marker == 0xd9)
            return 0;
        at += 2 + length;
    }
    return 0;
}

std::uint64_t DecoderPeak::ofJpx(const unsigned char *data, std::uint64_t size) {
    // SOC then SIZ open every codestream; a JP2 file holds one in its jp2c box.
    for (std::uint64_t at = 0; at + 42 <= size; ++at) {
        if (data[at] != 0xff || data[at + 1] != 0x4f || data[at + 2] != 0xff ||
            data[at + 3] != 0x51)
            continue;
        const unsigned char *siz = data + at + 4;
        const std::uint64_t width = big32(siz + 4) - std::min(big32(siz + 4), big32(siz + 12));
        const std::uint64_t height = big32(siz + 8) - std::min(big32(siz + 8), big32(siz + 16));
        const std::uint64_t components = big16(siz + 36);
        // Each component's samples as 32-bit integers, in the image and again in its tile.
        return width * height * components * 4 * 2;
    }
    return 0;
}

std::uint64_t DecoderPeak::ofImage(fz_context *ctx, pdf_document *doc, int num) {
    std::uint64_t peak = 0;
    pdf_obj *dict = nullptr;
    fz_stream *raw = nullptr;
    fz_var(peak);
    fz_var(dict);
    fz_var(raw);
    // Outside the try, whose block a fault jumps past without destroying what it holds.
    std::vector<unsigned char> head;
    fz_try(ctx) {
        dict = pdf_new_indirect(ctx, doc, num, 0);
        pdf_obj *filter = nullptr;
        raw = pdf_is_stream(ctx, dict) ? openImageData(ctx, doc, num, dict, &filter) : nullptr;
        if (raw && pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode))) {
            head.resize(kHeaderBytes);
            const std::size_t got = fz_read(ctx, raw, head.data(), head.size());
            peak = ofJpx(head.data(), got);
        } else if (raw) {
            peak = jpegFrom(ctx, raw);
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, raw);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) {
        peak = 0;
    }
    return peak;
}

std::uint64_t DecoderPeak::ofPage(fz_context *ctx, pdf_document *doc, int pageIndex) {
    std::vector<int> images;
    // Outside the try, whose block a fault jumps past without destroying what it holds.
    std::set<int> seen;
    fz_try(ctx) {
        pdf_obj *page = pdf_lookup_page_obj(ctx, doc, pageIndex);
        imagesOf(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), 0, seen, images);
    }
    fz_catch(ctx) {
        images.clear();
    }
    std::uint64_t peak = 0;
    for (int num : images)
        peak = std::max(peak, ofImage(ctx, doc, num));
    return peak;
}

} // namespace tt::extraction
