// Copies each image of a PDF onto a page of its own, the size of the image at one point a pixel,
// for bench/colour-vs-peers.sh: a reader's render of that page is the image as the reader shows
// it, to set beside what the extractors write. The image's masks and /Interpolate are left out,
// so that a render shows its colours alone; the document's output intent goes along.
//     colour_image_pages IN.pdf OUT_DIR [MAX_PIXELS]
// prints one line per page written: the file, the image's object number, width and height.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

bool isImage(fz_context *ctx, pdf_obj *obj) {
    return pdf_is_dict(ctx, obj) &&
           pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Image));
}

void copyImage(fz_context *ctx, pdf_document *src, int num, const std::string &out) {
    pdf_document *dst = pdf_create_document(ctx);
    pdf_graft_map *map = nullptr;
    fz_buffer *contents = nullptr;
    pdf_obj *resources = nullptr;
    fz_var(map);
    fz_var(contents);
    fz_var(resources);
    fz_try(ctx) {
        map = pdf_new_graft_map(ctx, dst);
        pdf_obj *ref = pdf_new_indirect(ctx, src, num, 0);
        pdf_obj *image = pdf_graft_mapped_object(ctx, map, ref);
        pdf_drop_obj(ctx, ref);
        pdf_dict_del(ctx, image, PDF_NAME(SMask));
        pdf_dict_del(ctx, image, PDF_NAME(Mask));
        pdf_dict_del(ctx, image, PDF_NAME(Interpolate));
        pdf_dict_dels(ctx, image, "Alternates");
        const int w = pdf_dict_get_int(ctx, image, PDF_NAME(Width));
        const int h = pdf_dict_get_int(ctx, image, PDF_NAME(Height));
        resources = pdf_new_dict(ctx, dst, 1);
        pdf_obj *xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Im0", image);
        pdf_drop_obj(ctx, image);
        contents = fz_new_buffer(ctx, 64);
        fz_append_printf(ctx, contents, "q %d 0 0 %d 0 0 cm /Im0 Do Q", w, h);
        pdf_obj *page = pdf_add_page(ctx, dst, fz_make_rect(0, 0, w, h), 0, resources, contents);
        pdf_insert_page(ctx, dst, -1, page);
        pdf_drop_obj(ctx, page);
        pdf_obj *intents = pdf_dict_get(
            ctx, pdf_dict_get(ctx, pdf_trailer(ctx, src), PDF_NAME(Root)), PDF_NAME(OutputIntents));
        if (intents) {
            pdf_obj *copy = pdf_graft_mapped_object(ctx, map, intents);
            pdf_dict_put_drop(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, dst), PDF_NAME(Root)),
                              PDF_NAME(OutputIntents), copy);
        }
        pdf_save_document(ctx, dst, out.c_str(), nullptr);
        std::printf("%s %d %d %d\n", out.c_str(), num, w, h);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, dst);
    }
    fz_catch(ctx) {
        std::fprintf(stderr, "object %d: %s\n", num, fz_caught_message(ctx));
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: colour_image_pages IN.pdf OUT_DIR [MAX_PIXELS]\n");
        return 2;
    }
    const long long maxPixels = argc == 4 ? std::atoll(argv[3]) : 16'000'000;
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return 1;
    fz_set_warning_callback(
        ctx, [](void *, const char *) {}, nullptr);
    pdf_document *doc = nullptr;
    fz_var(doc);
    int status = 0;
    fz_try(ctx) {
        doc = pdf_open_document(ctx, argv[1]);
        std::string stem = argv[1];
        stem = stem.substr(stem.find_last_of('/') + 1);
        stem = stem.substr(0, stem.rfind('.'));
        const int count = pdf_xref_len(ctx, doc);
        // Masks are pictures of their images, not images of their own.
        std::set<int> masks;
        for (int num = 1; num < count; ++num) {
            pdf_obj *obj = pdf_load_object(ctx, doc, num);
            if (isImage(ctx, obj))
                for (pdf_obj *key : {PDF_NAME(SMask), PDF_NAME(Mask)})
                    if (pdf_obj *mask = pdf_dict_get(ctx, obj, key); pdf_is_indirect(ctx, mask))
                        masks.insert(pdf_to_num(ctx, mask));
            pdf_drop_obj(ctx, obj);
        }
        for (int num = 1; num < count; ++num) {
            pdf_obj *obj = pdf_load_object(ctx, doc, num);
            const bool take = isImage(ctx, obj) && !masks.count(num) &&
                              !pdf_dict_get_bool(ctx, obj, PDF_NAME(ImageMask)) &&
                              static_cast<long long>(pdf_dict_get_int(ctx, obj, PDF_NAME(Width))) *
                                      pdf_dict_get_int(ctx, obj, PDF_NAME(Height)) <=
                                  maxPixels;
            pdf_drop_obj(ctx, obj);
            if (take)
                copyImage(ctx, doc, num,
                          std::string(argv[2]) + "/" + stem + "-obj" + std::to_string(num) +
                              ".pdf");
        }
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        std::fprintf(stderr, "%s: %s\n", argv[1], fz_caught_message(ctx));
        status = 1;
    }
    fz_drop_context(ctx);
    return status;
}
