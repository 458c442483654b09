#include "extraction/ViewablePdf.h"

#include "extraction/LibraryContext.h"
#include "extraction/LibraryStop.h"
#include "extraction/PageTree.h"
#include "extraction/PasswordCheck.h"

#include <cstring>
#include <functional>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "platform/MessageLog.h"
}

#include "platform/RunControl.h"

namespace fs = std::filesystem;

namespace tt::extraction {

namespace {

using Fill =
    std::function<int(fz_context *, pdf_document *src, pdf_document *dst, pdf_graft_map *map)>;

// Counts the diagnostic lines of the calling thread while it lives (the library's errors and
// warnings, libjpeg's warnings) and passes them on to the log that was there before.
class ProblemCounter : public platform::MessageLog {
public:
    ProblemCounter() : m_previous(platform::MessageLog::current()), m_scope(*this) {}
    void add(std::string_view line) override {
        ++m_count;
        if (m_previous)
            m_previous->add(line);
    }
    int count() const { return m_count; }

private:
    platform::MessageLog *m_previous;
    platform::MessageLog::Scope m_scope;
    int m_count = 0;
};

// Whether running page (its contents, the fonts and images they use) makes the library
// complain. The run ends in the middle at the stop of this thread's run (LibraryStop).
bool pageComplains(fz_context *ctx, fz_page *page) {
    fz_flush_warnings(ctx);
    ProblemCounter counter;
    LibraryStop guard(LibraryStop::current());
    fz_device *device = nullptr;
    fz_device *stoppable = nullptr;
    bool failed = false;
    fz_var(device);
    fz_var(stoppable);
    fz_var(failed);
    fz_try(ctx) {
        fz_rect box = fz_empty_rect;
        device = fz_new_bbox_device(ctx, &box);
        stoppable = guard.wrap(ctx, device, LibraryStop::Target::Records);
        fz_run_page(ctx, page, stoppable, fz_identity, guard.cookie());
        fz_close_device(ctx, stoppable);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, stoppable);
        fz_drop_device(ctx, device);
    }
    fz_catch(ctx) {
        failed = true;
    }
    fz_flush_warnings(ctx);
    return failed || counter.count() > 0;
}

// Writes the contents of page number of doc again through the library's content writer, which
// keeps what parses and leaves out what does not: damaged contents would make other readers
// complain about the page.
void rewriteContents(fz_context *ctx, pdf_document *doc, int number) {
    pdf_page *page = nullptr;
    fz_var(page);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, number);
        pdf_filter_options options{};
        options.recurse = 1;
        pdf_filter_page_contents(ctx, doc, page, &options);
    }
    fz_always(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
    }
    fz_catch(ctx) { /* the contents stay as they were */
    }
}

int fillWithPages(fz_context *ctx, pdf_document *src, pdf_document *dst, pdf_graft_map *map) {
    // The pages the tree holds, not the ones its /Count claims.
    const PageTree tree = PageTree::read(ctx, src);
    int copied = 0;
    const platform::RunControl *stop = LibraryStop::current();
    for (int number = 1; number <= tree.count() && !(stop && stop->stop_requested()); ++number) {
        const int i = tree.libraryIndex(number);
        fz_page *page = nullptr;
        fz_var(page);
        fz_var(number);
        fz_try(ctx) {
            // Only a page the library can load and bound is copied: the copy must open everywhere.
            page = fz_load_page(ctx, reinterpret_cast<fz_document *>(src), i);
            fz_bound_page(ctx, page);
            pdf_graft_mapped_page(ctx, map, -1, src, i);
            if (pageComplains(ctx, page))
                rewriteContents(ctx, dst, copied);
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

// Decodes image object ref as a reader would; the pixels, or nullptr when the library gave
// none. problems counts what the library said while decoding.
fz_pixmap *decodeImage(fz_context *ctx, pdf_document *doc, pdf_obj *ref, int &problems) {
    // A warning repeated from the object before would otherwise not be told again.
    fz_flush_warnings(ctx);
    ProblemCounter counter;
    fz_image *image = nullptr;
    fz_pixmap *pix = nullptr;
    fz_var(image);
    fz_var(pix);
    fz_try(ctx) {
        image = pdf_load_image(ctx, doc, ref);
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) {
        pix = nullptr;
    }
    fz_flush_warnings(ctx);
    problems = counter.count();
    return pix;
}

// True when image object ref decodes to pixels, whose size goes to *w and *h: a copy must not
// hold a page that shows nothing.
bool decodedSize(fz_context *ctx, pdf_document *doc, pdf_obj *ref, int *w, int *h) {
    int problems = 0;
    fz_pixmap *pix = decodeImage(ctx, doc, ref, problems);
    if (!pix)
        return false;
    *w = pix->w;
    *h = pix->h;
    fz_drop_pixmap(ctx, pix);
    return *w > 0 && *h > 0;
}

// True when image object ref's filters give at least one byte: data that fails at its first
// byte (still encrypted under keys the damage took away, or not the format its filter names)
// is no picture, however the library pads it out.
bool dataDecodes(fz_context *ctx, pdf_obj *ref) {
    fz_stream *stream = nullptr;
    bool any = false;
    fz_var(stream);
    fz_var(any);
    fz_try(ctx) {
        stream = pdf_open_stream(ctx, ref);
        unsigned char byte = 0;
        any = fz_read(ctx, stream, &byte, 1) == 1;
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        any = false;
    }
    return any;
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
            if (pdf_name_eq(ctx, subtype, PDF_NAME(Image)) && dataDecodes(ctx, ref) &&
                decodedSize(ctx, src, ref, &w, &h)) {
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

// Writes image object ref again as 8-bit gray or RGB Flate data holding pix's pixels, or a
// single white pixel when pix is null. Throws on failure.
void rewriteImage(fz_context *ctx, pdf_document *doc, pdf_obj *ref, fz_pixmap *pix) {
    fz_pixmap *plain = nullptr;
    fz_buffer *data = nullptr;
    fz_buffer *compressed = nullptr;
    unsigned char *deflated = nullptr;
    fz_var(plain);
    fz_var(data);
    fz_var(compressed);
    fz_var(deflated);
    fz_try(ctx) {
        if (pix) {
            const bool gray = pix->n - pix->alpha == 1;
            plain = fz_convert_pixmap(ctx, pix, gray ? fz_device_gray(ctx) : fz_device_rgb(ctx),
                                      nullptr, nullptr, fz_default_color_params, 0);
            const size_t row = static_cast<size_t>(plain->w) * plain->n;
            data = fz_new_buffer(ctx, row * plain->h);
            for (int y = 0; y < plain->h; ++y)
                fz_append_data(ctx, data, plain->samples + static_cast<size_t>(y) * plain->stride,
                               row);
        } else {
            data = fz_new_buffer(ctx, 1);
            fz_append_byte(ctx, data, 255);
        }
        size_t size = 0;
        deflated = fz_new_deflated_data_from_buffer(ctx, &size, data, FZ_DEFLATE_DEFAULT);
        compressed = fz_new_buffer_from_data(ctx, deflated, size);
        deflated = nullptr; // the buffer owns it now
        pdf_update_stream(ctx, doc, ref, compressed, 1);
        pdf_dict_put(ctx, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        pdf_dict_put(ctx, ref, PDF_NAME(ColorSpace),
                     plain && plain->n == 3 ? PDF_NAME(DeviceRGB) : PDF_NAME(DeviceGray));
        pdf_dict_put_int(ctx, ref, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put_int(ctx, ref, PDF_NAME(Width), plain ? plain->w : 1);
        pdf_dict_put_int(ctx, ref, PDF_NAME(Height), plain ? plain->h : 1);
        for (pdf_obj *key :
             {PDF_NAME(DecodeParms), PDF_NAME(Decode), PDF_NAME(Mask), PDF_NAME(SMaskInData)})
            pdf_dict_del(ctx, ref, key);
    }
    fz_always(ctx) {
        fz_free(ctx, deflated);
        fz_drop_buffer(ctx, compressed);
        fz_drop_buffer(ctx, data);
        fz_drop_pixmap(ctx, plain);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// Writes stream ref again as the bytes its filters give before they fail, unfiltered; the
// copy's writer compresses it anew. Throws on failure.
void rewriteStream(fz_context *ctx, pdf_document *doc, pdf_obj *ref) {
    fz_stream *stream = nullptr;
    fz_buffer *data = nullptr;
    fz_var(stream);
    fz_var(data);
    fz_try(ctx) {
        data = fz_new_buffer(ctx, 1024);
        fz_try(ctx) {
            stream = pdf_open_stream(ctx, ref);
            unsigned char chunk[4096];
            for (size_t got; (got = fz_read(ctx, stream, chunk, sizeof chunk)) > 0;)
                fz_append_data(ctx, data, chunk, got);
        }
        fz_catch(ctx) { /* what came out before the fault is kept */
        }
        pdf_update_stream(ctx, doc, ref, data, 0);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// Whether stream ref of doc decodes with complaints from the library.
bool streamComplains(fz_context *ctx, pdf_obj *ref) {
    fz_flush_warnings(ctx);
    ProblemCounter counter;
    fz_buffer *data = nullptr;
    bool failed = false;
    fz_var(data);
    fz_var(failed);
    fz_try(ctx) {
        data = pdf_load_stream(ctx, ref);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx) {
        failed = true;
    }
    fz_flush_warnings(ctx);
    return failed || counter.count() > 0;
}

// Whether stream object num of doc decoded with complaints and was written again.
bool mendStream(fz_context *ctx, pdf_document *doc, int num) {
    pdf_obj *ref = nullptr;
    fz_pixmap *pix = nullptr;
    bool mended = false;
    fz_var(ref);
    fz_var(pix);
    fz_var(mended);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        const bool image =
            pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image));
        if (!pdf_is_stream(ctx, ref)) {
            // nothing to decode
        } else if (image && !pdf_dict_get_bool(ctx, ref, PDF_NAME(ImageMask))) {
            int problems = 0;
            pix = decodeImage(ctx, doc, ref, problems);
            if (problems > 0 || !pix) {
                rewriteImage(ctx, doc, ref, pix);
                mended = true;
            }
        } else if (streamComplains(ctx, ref)) {
            rewriteStream(ctx, doc, ref);
            mended = true;
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) {
        mended = false; // it stays as it was
    }
    return mended;
}

// The copy's streams whose data the library cannot decode without complaint: cut short,
// damaged, or still encrypted under keys the damage took away. Every reader would complain
// about each, so each is written again from what the library did get: an image as plain
// Flate data of the pixels that came out (a single white pixel when none did, which its page
// scales like the picture it replaces), any other stream as the bytes its filters gave before
// they failed (nothing at all for a page's contents that never decoded: the page is left
// blank). Returns how many changed.
int mendStreams(fz_context *ctx, pdf_document *doc) {
    int mended = 0;
    const int count = pdf_xref_len(ctx, doc);
    for (int num = 1; num < count; ++num)
        mended += mendStream(ctx, doc, num) ? 1 : 0;
    return mended;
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
    return !PasswordCheck::opens(ctx, doc, password);
}

platform::Result<ViewablePdf::Copy> make(const fs::path &pdf, imaging::OutputFile &out,
                                         const Fill &fill, const std::string &password) {
    ViewablePdf::Copy result;
    fz_context *ctx = newContext();
    if (!ctx)
        return platform::Error{"cannot create the library context"};
    // Why nothing was made; empty when the copy went to out.
    std::string error;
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
            result.mendedStreams = mendStreams(ctx, dst);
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
            if (!out.write(data, size))
                error = "the copy could not be written";
        } else {
            error = "no page of the document could be copied";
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
        error = fz_caught_message(ctx);
    }
    fz_flush_warnings(ctx);
    fz_drop_context(ctx);
    if (!error.empty())
        return platform::Error{error};
    return result;
}

} // namespace

platform::Result<ViewablePdf::Copy>
ViewablePdf::copyPages(const fs::path &pdf, imaging::OutputFile &out, const std::string &password) {
    return make(pdf, out, fillWithPages, password);
}

platform::Result<ViewablePdf::Copy> ViewablePdf::imagePages(const fs::path &pdf,
                                                            imaging::OutputFile &out,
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
