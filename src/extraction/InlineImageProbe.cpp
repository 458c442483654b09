#include "extraction/InlineImageProbe.h"

#include <array>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

namespace {

// Nested direct objects deeper than this are taken as a yes rather than followed.
constexpr int kMaxDepth = 64;

// PDF's regular characters: anything but white space and delimiters (and NUL).
constexpr std::array<bool, 256> kRegular = [] {
    std::array<bool, 256> regular{};
    regular.fill(true);
    for (const unsigned char c : " \t\r\n\f\v()<>[]{}/%")
        regular[c] = false;
    return regular;
}();

bool regular(unsigned char c) {
    return kRegular[c];
}

// Keys that lead away from anything a page draws as content: to other pages and the page tree,
// to font programs, widths, encodings and character maps, to colour spaces, shadings and functions
// (sampled data), and to metadata. Following them would only read more.
bool leadsAway(fz_context *ctx, pdf_obj *key) {
    static const char *const away[] = {
        "Parent",     "P",        "FontDescriptor", "FontFile", "FontFile2", "FontFile3",
        "ToUnicode",  "Encoding", "CIDToGIDMap",    "Widths",   "W",         "W2",
        "ColorSpace", "Function", "Functions",      "TR",       "TR2",       "BG",
        "BG2",        "UCR",      "UCR2",           "Metadata", "Thumb",     "Shading"};
    const char *name = pdf_to_name(ctx, key);
    for (const char *other : away)
        if (std::strcmp(name, other) == 0)
            return true;
    return false;
}

} // namespace

bool InlineImageProbe::pageReaches(pdf_obj *page, std::set<int> &visited, Seek seek) {
    fz_context *ctx = m_ctx;
    return reaches(pdf_dict_get(ctx, page, PDF_NAME(Contents)), visited, 0, seek) ||
           reaches(pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), visited, 0, seek) ||
           reaches(pdf_dict_get(ctx, page, PDF_NAME(Annots)), visited, 0, seek);
}

bool InlineImageProbe::mayDraw(int pageIndex, bool imageObjects) {
    fz_context *ctx = m_ctx;
    std::set<int> visited;
    bool may = true;
    fz_var(may);
    fz_try(ctx) {
        pdf_obj *page = pdf_lookup_page_obj(ctx, m_doc, pageIndex);
        if (imageObjects) {
            // An image object among the dictionaries settles it without reading a stream.
            std::set<int> seen;
            may = pageReaches(page, seen, Seek::ImageObjects) ||
                  pageReaches(page, visited, Seek::Images);
        } else {
            may = pageReaches(page, visited, Seek::InlineImages);
        }
    }
    fz_catch(ctx) {
        may = true;
    }
    if (!may) {
        m_clean.insert(visited.begin(), visited.end());
        if (imageObjects)
            m_cleanOfImages.insert(visited.begin(), visited.end());
    }
    return may;
}

bool InlineImageProbe::reaches(pdf_obj *obj, std::set<int> &visited, int depth, Seek seek) {
    fz_context *ctx = m_ctx;
    if (depth > kMaxDepth)
        return seek != Seek::ImageObjects;
    if (pdf_is_indirect(ctx, obj)) {
        const int num = pdf_to_num(ctx, obj);
        // Objects clean of images are clean of image objects too.
        const std::set<int> &clean = seek == Seek::InlineImages ? m_clean : m_cleanOfImages;
        if (clean.contains(num) || !visited.insert(num).second)
            return false;
    }
    if (pdf_is_array(ctx, obj)) {
        for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
            if (reaches(pdf_array_get(ctx, obj, i), visited, depth + 1, seek))
                return true;
        return false;
    }
    if (!pdf_is_dict(ctx, obj))
        return false;
    pdf_obj *type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    // Another page (a link's destination) draws nothing on this one; an image holds pixels.
    if (depth > 0 &&
        (pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages))))
        return false;
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Image)))
        return seek != Seek::InlineImages;
    if (seek != Seek::ImageObjects && pdf_is_stream(ctx, obj) && streamHoldsBI(obj))
        return true;
    for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i) {
        if (leadsAway(ctx, pdf_dict_get_key(ctx, obj, i)))
            continue;
        if (reaches(pdf_dict_get_val(ctx, obj, i), visited, depth + 1, seek))
            return true;
    }
    return false;
}

bool InlineImageProbe::streamHoldsBI(pdf_obj *stream) {
    fz_context *ctx = m_ctx;
    fz_stream *data = nullptr;
    bool holds = true;
    fz_var(data);
    fz_var(holds);
    fz_try(ctx) {
        // Read a piece at a time: a content stream may inflate to gigabytes, and only three
        // bytes at a time matter here.
        data = pdf_open_stream(ctx, stream);
        holds = false;
        // The piece follows the two bytes before it: a B (or BI) may end one piece and its I
        // (or the byte after it) begin the next.
        unsigned char buffer[2 + (1 << 16)];
        buffer[0] = buffer[1] = ' ';
        unsigned char *const piece = buffer + 2;
        std::size_t got = 0;
        while (!holds && (got = fz_read(ctx, data, piece, sizeof buffer - 2)) > 0) {
            const std::size_t end = 2 + got;
            // A B at buffer[0] was looked at with the piece before.
            std::size_t from = 1;
            while (!holds) {
                // An I is far rarer than a B (every BT has one), and memchr takes it by the word.
                const void *found = std::memchr(buffer + from + 1, 'I', end - from - 1);
                if (!found)
                    break;
                const std::size_t b =
                    static_cast<std::size_t>(static_cast<const unsigned char *>(found) - buffer) -
                    1;
                from = b + 1;
                if (buffer[b] != 'B' || regular(buffer[b - 1]))
                    continue;
                // The byte after BI; at the end of a piece, the next piece's first.
                if (b + 2 < end) {
                    holds = !regular(buffer[b + 2]);
                } else {
                    unsigned char next = ' ';
                    holds = fz_read(ctx, data, &next, 1) == 0 || !regular(next);
                    // The byte read ahead is lost to the scan, but it was the one after "BI",
                    // and a "B" there would need a byte before it that is not regular.
                }
            }
            buffer[0] = got >= 2 ? piece[got - 2] : buffer[1];
            buffer[1] = piece[got - 1];
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, data);
    }
    fz_catch(ctx) {
        // A stream that can't be read is left to the run, which will meet the same fault.
        holds = true;
    }
    return holds;
}

} // namespace tt::extraction
