#include "extraction/StreamLength.h"

#include <cstdint>
#include <string_view>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

namespace {

// Bytes from offset to the first "endstream" after it, or to the end of the file.
std::int64_t bytesToEndstream(fz_context *ctx, fz_stream *file, std::int64_t offset,
                              std::int64_t end) {
    constexpr std::string_view kEnd = "endstream";
    unsigned char chunk[65536];
    std::int64_t at = offset;
    fz_seek(ctx, file, offset, SEEK_SET);
    while (at < end) {
        const std::size_t got = fz_read(ctx, file, chunk, sizeof chunk);
        if (got == 0)
            break;
        const void *found = fz_memmem(chunk, got, kEnd.data(), kEnd.size());
        if (found)
            return at + (static_cast<const unsigned char *>(found) - chunk) - offset;
        // A match cut by the chunk's end is read again from the next chunk.
        const std::size_t step = got > kEnd.size() ? got - (kEnd.size() - 1) : got;
        at += static_cast<std::int64_t>(step);
        if (step != got)
            fz_seek(ctx, file, at, SEEK_SET);
    }
    return end - offset;
}

} // namespace

void fitStreamLength(fz_context *ctx, pdf_document *doc, int num) {
    fz_try(ctx) {
        pdf_obj *obj = pdf_load_object(ctx, doc, num);
        fz_try(ctx) {
            const pdf_xref_entry *entry = pdf_get_xref_entry(ctx, doc, num);
            if (pdf_obj_num_is_stream(ctx, doc, num) && entry && entry->stm_ofs > 0 &&
                !entry->stm_buf && doc->file) {
                fz_seek(ctx, doc->file, 0, SEEK_END);
                const std::int64_t end = fz_tell(ctx, doc->file);
                const std::int64_t length =
                    pdf_to_int64(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Length)));
                if (end > entry->stm_ofs && length > end - entry->stm_ofs) {
                    const std::int64_t real = bytesToEndstream(ctx, doc->file, entry->stm_ofs, end);
                    pdf_dict_put_int(ctx, obj, PDF_NAME(Length), real);
                }
            }
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, obj);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
    }
    fz_catch(ctx) { /* the object stays as it was; its own reader meets the fault */
    }
}

} // namespace tt::extraction
