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

// The image filter of a stream's dictionary when it is its only filter: DCTDecode, JPXDecode;
// nullptr otherwise.
pdf_obj *soleImageFilter(fz_context *ctx, pdf_obj *dict) {
    pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filter)) {
        if (pdf_array_len(ctx, filter) != 1)
            return nullptr;
        filter = pdf_array_get(ctx, filter, 0);
    }
    if (pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode)) || pdf_name_eq(ctx, filter, PDF_NAME(DCT)) ||
        pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode)))
        return filter;
    return nullptr;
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
    fz_try(ctx) {
        dict = pdf_new_indirect(ctx, doc, num, 0);
        pdf_obj *filter = pdf_is_stream(ctx, dict) ? soleImageFilter(ctx, dict) : nullptr;
        if (filter) {
            // The raw data, decrypted: with the image filter alone, the codestream itself.
            raw = pdf_open_raw_stream_number(ctx, doc, num);
            std::vector<unsigned char> head(kHeaderBytes);
            const std::size_t got = fz_read(ctx, raw, head.data(), head.size());
            peak = pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode)) ? ofJpx(head.data(), got)
                                                                 : ofJpeg(head.data(), got);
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
    fz_try(ctx) {
        pdf_obj *page = pdf_lookup_page_obj(ctx, doc, pageIndex);
        std::set<int> seen;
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
