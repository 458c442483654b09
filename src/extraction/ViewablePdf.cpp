#include "extraction/ViewablePdf.h"

#include "extraction/LibraryContext.h"

#include <cstring>
#include <functional>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "platform/MessageLog.h"
}

namespace fs = std::filesystem;

namespace tt::extraction {

namespace {

using Fill =
    std::function<int(fz_context *, pdf_document *src, pdf_document *dst, pdf_graft_map *map)>;

// True when image object num decodes: a copy must not hold a page that shows nothing.
bool decodes(fz_context *ctx, pdf_document *doc, pdf_obj *ref, int *w, int *h) {
    fz_image *image = nullptr;
    fz_pixmap *pix = nullptr;
    bool ok = false;
    fz_var(image);
    fz_var(pix);
    fz_try(ctx) {
        image = pdf_load_image(ctx, doc, ref);
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        *w = image->w;
        *h = image->h;
        ok = *w > 0 && *h > 0;
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) {
        ok = false;
    }
    return ok;
}

int fillWithPages(fz_context *ctx, pdf_document *src, pdf_document *dst, pdf_graft_map *map) {
    const int count = pdf_count_pages(ctx, src);
    int copied = 0;
    for (int i = 0; i < count; ++i) {
        fz_page *page = nullptr;
        fz_var(page);
        fz_try(ctx) {
            // Only a page the library can load and bound is copied: the copy must open everywhere.
            page = fz_load_page(ctx, reinterpret_cast<fz_document *>(src), i);
            fz_bound_page(ctx, page);
            pdf_graft_mapped_page(ctx, map, -1, src, i);
            ++copied;
        }
        fz_always(ctx) {
            fz_drop_page(ctx, page);
        }
        fz_catch(ctx) { /* a broken page is left out */
        }
    }
    return copied;
}

int fillWithImages(fz_context *ctx, pdf_document *src, pdf_document *dst, pdf_graft_map *map) {
    const int count = pdf_xref_len(ctx, src);
    int placed = 0;
    for (int num = 1; num < count; ++num) {
        pdf_obj *ref = nullptr;
        pdf_obj *resources = nullptr;
        pdf_obj *page = nullptr;
        fz_buffer *contents = nullptr;
        fz_var(ref);
        fz_var(resources);
        fz_var(page);
        fz_var(contents);
        fz_try(ctx) {
            ref = pdf_new_indirect(ctx, src, num, 0);
            pdf_obj *subtype = pdf_dict_get(ctx, ref, PDF_NAME(Subtype));
            int w = 0, h = 0;
            if (pdf_name_eq(ctx, subtype, PDF_NAME(Image)) && decodes(ctx, src, ref, &w, &h)) {
                resources = pdf_new_dict(ctx, dst, 1);
                pdf_obj *xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
                pdf_dict_puts_drop(ctx, xobjects, "Im", pdf_graft_mapped_object(ctx, map, ref));
                contents = fz_new_buffer(ctx, 64);
                fz_append_printf(ctx, contents, "q %d 0 0 %d 0 0 cm /Im Do Q\n", w, h);
                page = pdf_add_page(
                    ctx, dst, fz_make_rect(0, 0, static_cast<float>(w), static_cast<float>(h)), 0,
                    resources, contents);
                pdf_insert_page(ctx, dst, -1, page);
                ++placed;
            }
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, page);
            fz_drop_buffer(ctx, contents);
            pdf_drop_obj(ctx, resources);
            pdf_drop_obj(ctx, ref);
        }
        fz_catch(ctx) { /* an object that can't be read or copied is left out */
        }
    }
    return placed;
}

// A context whose errors and warnings go where the engine's go: to the run's message log, which
// the command line shows only when asked to, never straight to the terminal.
fz_context *newContext() {
    fz_context *ctx = LibraryContext::make();
    if (ctx) {
        fz_set_error_callback(
            ctx,
            [](void *, const char *message) {
                platform::MessageLog::write(std::string("error: ") + message);
            },
            nullptr);
        fz_set_warning_callback(
            ctx,
            [](void *, const char *message) {
                platform::MessageLog::write(std::string("warning: ") + message);
            },
            nullptr);
    }
    return ctx;
}

// Whether an encrypted document stays locked with the empty password and password.
bool locked(fz_context *ctx, pdf_document *doc, const std::string &password) {
    return pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, "") &&
           (password.empty() || !pdf_authenticate_password(ctx, doc, password.c_str()));
}

ViewablePdf::Result make(const fs::path &pdf, imaging::OutputFile &out, const Fill &fill,
                         const std::string &password) {
    ViewablePdf::Result result;
    fz_context *ctx = newContext();
    if (!ctx) {
        result.error = "cannot create the library context";
        return result;
    }
    pdf_document *src = nullptr;
    pdf_document *dst = nullptr;
    pdf_graft_map *map = nullptr;
    fz_buffer *bytes = nullptr;
    fz_output *output = nullptr;
    fz_var(src);
    fz_var(dst);
    fz_var(map);
    fz_var(bytes);
    fz_var(output);
    fz_try(ctx) {
        src = pdf_open_document(ctx, pdf.c_str());
        if (locked(ctx, src, password))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the file needs a password");
        result.decrypted = pdf_dict_get(ctx, pdf_trailer(ctx, src), PDF_NAME(Encrypt)) != nullptr;
        dst = pdf_create_document(ctx);
        map = pdf_new_graft_map(ctx, dst);
        result.pages = fill(ctx, src, dst, map);
        if (result.pages > 0) {
            // Unused objects go; the cross-reference is a table, read by every reader.
            pdf_write_options options = pdf_default_write_options;
            options.do_garbage = 1;
            options.do_compress = 1;
            bytes = fz_new_buffer(ctx, 1 << 16);
            output = fz_new_output_with_buffer(ctx, bytes);
            pdf_write_document(ctx, dst, output, &options);
            fz_close_output(ctx, output);
            unsigned char *data = nullptr;
            const size_t size = fz_buffer_storage(ctx, bytes, &data);
            // publish() closes the file: an unnamed one would be lost if closed before.
            result.made = out.write(data, size);
        }
    }
    fz_always(ctx) {
        fz_drop_output(ctx, output);
        fz_drop_buffer(ctx, bytes);
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, dst);
        pdf_drop_document(ctx, src);
    }
    fz_catch(ctx) {
        result.made = false;
        result.error = fz_caught_message(ctx);
    }
    fz_flush_warnings(ctx);
    fz_drop_context(ctx);
    return result;
}

} // namespace

ViewablePdf::Result ViewablePdf::copyPages(const fs::path &pdf, imaging::OutputFile &out,
                                           const std::string &password) {
    return make(pdf, out, fillWithPages, password);
}

ViewablePdf::Result ViewablePdf::imagePages(const fs::path &pdf, imaging::OutputFile &out,
                                            const std::string &password) {
    return make(pdf, out, fillWithImages, password);
}

ViewablePdf::Lock ViewablePdf::lockOf(const fs::path &pdf, const std::string &password) {
    fz_context *ctx = newContext();
    if (!ctx)
        return Lock::Unreadable;
    Lock lock = Lock::Unreadable;
    pdf_document *doc = nullptr;
    fz_var(doc);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, pdf.c_str());
        lock = locked(ctx, doc, password) ? Lock::Locked : Lock::Open;
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        lock = Lock::Unreadable;
    }
    fz_flush_warnings(ctx);
    fz_drop_context(ctx);
    return lock;
}

} // namespace tt::extraction
