// What a managed conversion of a page's CMYK content would take for page renders: each page of
// the PDFs given is rendered at one pixel a point as the extractor renders it (the library's
// draw device into RGB, CMYK taken by its plain formula), and into a CMYK pixmap whose samples
// lcms2 then takes into sRGB through a CMYK profile (relative colorimetric with black point
// compensation); a census device run first tells which colour spaces the page's content uses.
//     cmyk_page_renders OUT_DIR PROFILE.icc FILE.pdf...
// writes OUT_DIR/<stem>-<page>-rgb.png and -cmyk.png and prints a line per page: the spaces
// the content uses, the milliseconds of the RGB render, of the census, of the CMYK render and of
// the conversion (best of three), whole and with paper and runs of one colour converted once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <lcms2.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// The colour spaces a page's content paints in, by family.
struct Census {
    // Must stay the first member: the callbacks receive a pointer to this base and note() casts it
    // back to Census, which holds only while both start at the same address.
    fz_device super;
    std::set<std::string> *spaces;
};

// Takes the space each callback was handed and adds its family to the page's set, where repeats
// fold together. A null space, as for an image that has none of its own, adds nothing.
void note(fz_context *ctx, fz_device *dev, fz_colorspace *cs) {
    if (!cs)
        return;
    auto *census = reinterpret_cast<Census *>(dev);
    // An indexed space is only a palette, so its base decides the family: a palette of CMYK
    // entries counts as cmyk.
    if (fz_colorspace_is_indexed(ctx, cs))
        cs = cs->u.indexed.base;
    switch (fz_colorspace_type(ctx, cs)) {
    case FZ_COLORSPACE_GRAY:
        census->spaces->insert("gray");
        break;
    case FZ_COLORSPACE_RGB:
        census->spaces->insert("rgb");
        break;
    case FZ_COLORSPACE_CMYK:
        census->spaces->insert("cmyk");
        break;
    // Counted as spot whatever alternate space stands behind it, so a spot colour defined through
    // CMYK does not add cmyk.
    case FZ_COLORSPACE_SEPARATION:
        census->spaces->insert("spot");
        break;
    default:
        census->spaces->insert("other");
    }
}

// Like the callbacks after it, passes on the colour space alone; geometry, colour values and alpha
// are ignored, so even an invisible fill counts.
void fillPath(fz_context *ctx, fz_device *dev, const fz_path *, int, fz_matrix, fz_colorspace *cs,
              const float *, float, fz_color_params) {
    note(ctx, dev, cs);
}
void strokePath(fz_context *ctx, fz_device *dev, const fz_path *, const fz_stroke_state *,
                fz_matrix, fz_colorspace *cs, const float *, float, fz_color_params) {
    note(ctx, dev, cs);
}
void fillText(fz_context *ctx, fz_device *dev, const fz_text *, fz_matrix, fz_colorspace *cs,
              const float *, float, fz_color_params) {
    note(ctx, dev, cs);
}
void strokeText(fz_context *ctx, fz_device *dev, const fz_text *, const fz_stroke_state *,
                fz_matrix, fz_colorspace *cs, const float *, float, fz_color_params) {
    note(ctx, dev, cs);
}
void fillShade(fz_context *ctx, fz_device *dev, fz_shade *shade, fz_matrix, float,
               fz_color_params) {
    note(ctx, dev, shade->colorspace);
}
// Reads the space the image declares, without asking for its samples, so the census decodes no
// picture here.
void fillImage(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix, float,
               fz_color_params) {
    note(ctx, dev, image->colorspace);
}
// A stencil has no colours of its own; the space noted is that of the paint pushed through it.
void fillImageMask(fz_context *ctx, fz_device *dev, fz_image *, fz_matrix, fz_colorspace *cs,
                   const float *, float, fz_color_params) {
    note(ctx, dev, cs);
}

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Draws the page under the identity matrix, so one point is one pixel, and bounds are rounded
// outward: a page 595.28 points wide gives 596 pixels. The time includes making and clearing the
// pixmap. The caller owns the result and must drop it.
fz_pixmap *render(fz_context *ctx, fz_page *page, fz_colorspace *cs, double &took) {
    const fz_irect box = fz_round_rect(fz_bound_page(ctx, page));
    const auto start = Clock::now();
    fz_pixmap *pix = fz_new_pixmap_with_bbox(ctx, cs, box, nullptr, 0);
    fz_clear_pixmap_with_value(ctx, pix, fz_colorspace_is_cmyk(ctx, cs) ? 0 : 255);
    fz_device *dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_page(ctx, page, dev, fz_identity, nullptr);
    fz_close_device(ctx, dev);
    fz_drop_device(ctx, dev);
    took = ms(start, Clock::now());
    return pix;
}

// Copies row by row because the source rows are packed at w * 3 bytes while the pixmap has a
// stride of its own.
void writeRgb(fz_context *ctx, const std::vector<unsigned char> &rgb, int w, int h,
              const std::string &file) {
    fz_pixmap *pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(pix->samples + y * pix->stride, rgb.data() + std::size_t(y) * w * 3,
                    std::size_t(w) * 3);
    fz_save_pixmap_as_png(ctx, pix, file.c_str());
    fz_drop_pixmap(ctx, pix);
}

// Handles at most the first five pages of one file. A MuPDF error ends this file with a message on
// stderr, and main goes on to the next.
void renderFile(fz_context *ctx, const char *path, const std::string &out, cmsHTRANSFORM toSrgb) {
    std::string stem = path;
    // Without a slash, npos + 1 wraps to 0 and the whole name stays; "in/a.b.pdf" gives "a.b".
    stem = stem.substr(stem.find_last_of('/') + 1);
    stem = stem.substr(0, stem.rfind('.'));
    fz_document *doc = nullptr;
    // doc is set inside fz_try and read in fz_always; without this its value could be lost when an
    // error jumps out.
    fz_var(doc);
    fz_try(ctx) {
        doc = fz_open_document(ctx, path);
        const int pages = std::min(fz_count_pages(ctx, doc), 5);
        for (int p = 0; p < pages; ++p) {
            fz_page *page = fz_load_page(ctx, doc, p);
            std::set<std::string> spaces;
            double census = 1e9, rgbMs = 1e9, cmykMs = 1e9, lcmsMs = 1e9;
            fz_pixmap *rgb = nullptr, *cmykPix = nullptr;
            // Each round drops the previous pixmaps before rendering anew, so the last round's
            // pair is left for the conversions and PNGs below. The spaces set is shared by the
            // rounds, which find the same families again.
            for (int round = 0; round < 3; ++round) {
                auto start = Clock::now();
                // The new device comes zeroed, and MuPDF skips callbacks left null, so clips and
                // groups need no handlers here.
                Census *dev = fz_new_derived_device(ctx, Census);
                dev->spaces = &spaces;
                dev->super.fill_path = fillPath;
                dev->super.stroke_path = strokePath;
                dev->super.fill_text = fillText;
                dev->super.stroke_text = strokeText;
                dev->super.fill_shade = fillShade;
                dev->super.fill_image = fillImage;
                dev->super.fill_image_mask = fillImageMask;
                fz_run_page(ctx, page, &dev->super, fz_identity, nullptr);
                fz_close_device(ctx, &dev->super);
                fz_drop_device(ctx, &dev->super);
                census = std::min(census, ms(start, Clock::now()));
                double took = 0;
                fz_drop_pixmap(ctx, rgb);
                rgb = render(ctx, page, fz_device_rgb(ctx), took);
                rgbMs = std::min(rgbMs, took);
                fz_drop_pixmap(ctx, cmykPix);
                cmykPix = render(ctx, page, fz_device_cmyk(ctx), took);
                cmykMs = std::min(cmykMs, took);
            }
            const int w = cmykPix->w, h = cmykPix->h;
            std::vector<unsigned char> managed(std::size_t(w) * h * 3);
            // The same conversion with paper and runs of one colour taken once: a page is
            // mostly paper and flat fills.
            double runsMs = 1e9;
            for (int round = 0; round < 3; ++round) {
                const auto start = Clock::now();
                for (int y = 0; y < h; ++y) {
                    const unsigned char *s = cmykPix->samples + y * cmykPix->stride;
                    unsigned char *d = managed.data() + std::size_t(y) * w * 3;
                    static const unsigned char paper[4] = {0, 0, 0, 0};
                    // Walks the row by runs of equal pixels. With ten pixels, six blank, three of
                    // one ink and one of another, x goes 0, 6, 9, 10 and lcms2 is called twice,
                    // for one pixel each time.
                    for (int x = 0; x < w;) {
                        int run = 1;
                        // The bound is tested first, so the comparison never reads past the row's
                        // end; runs do not continue into the next row.
                        while (x + run < w && std::memcmp(s + 4 * x, s + 4 * (x + run), 4) == 0)
                            ++run;
                        // Four zero bytes mean no ink and are written as pure white without asking
                        // the profile.
                        if (std::memcmp(s + 4 * x, paper, 4) == 0)
                            std::memset(d + 3 * x, 255, 3);
                        else
                            cmsDoTransform(toSrgb, s + 4 * x, d + 3 * x, 1);
                        for (int k = 1; k < run; ++k)
                            std::memcpy(d + 3 * (x + k), d + 3 * x, 3);
                        x += run;
                    }
                }
                runsMs = std::min(runsMs, ms(start, Clock::now()));
            }
            // Converts every pixel, a row per call since pixmap rows may be padded. It overwrites
            // all of managed, so the saved CMYK picture comes from this pass and the run pass
            // above serves only its timing.
            for (int round = 0; round < 3; ++round) {
                const auto start = Clock::now();
                for (int y = 0; y < h; ++y)
                    cmsDoTransform(toSrgb, cmykPix->samples + y * cmykPix->stride,
                                   managed.data() + std::size_t(y) * w * 3,
                                   static_cast<cmsUInt32Number>(w));
                lcmsMs = std::min(lcmsMs, ms(start, Clock::now()));
            }
            const std::string name = out + "/" + stem + "-" + std::to_string(p + 1);
            fz_save_pixmap_as_png(ctx, rgb, (name + "-rgb.png").c_str());
            writeRgb(ctx, managed, w, h, name + "-cmyk.png");
            std::string content;
            // The set is sorted, so the list reads the same way on each run, such as
            // "cmyk,gray,rgb".
            for (const std::string &s : spaces)
                content += (content.empty() ? "" : ",") + s;
            // The order must match the header main prints: RGB, census, CMYK, whole conversion,
            // conversion by runs.
            std::printf("%-40s %-16s %8.1f %8.1f %8.1f %8.1f %8.1f\n",
                        (stem + " " + std::to_string(p + 1)).c_str(),
                        content.empty() ? "-" : content.c_str(), rgbMs, census, cmykMs, lcmsMs,
                        runsMs);
            fz_drop_pixmap(ctx, rgb);
            fz_drop_pixmap(ctx, cmykPix);
            fz_drop_page(ctx, page);
        }
    }
    fz_always(ctx) {
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        std::fprintf(stderr, "%s: %s\n", path, fz_caught_message(ctx));
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: cmyk_page_renders OUT_DIR PROFILE.icc FILE.pdf...\n");
        return 2;
    }
    const std::string out = argv[1];
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(argv[2], "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The formats match the buffers: four bytes a pixel in, three out, no padding. NOCACHE turns
    // off lcms2's reuse of the last pixel's result, so the whole-row pass really computes repeated
    // colours and the run pass has something to be compared with.
    cmsHTRANSFORM toSrgb =
        cmyk ? cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                  cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE)
             : nullptr;
    // Null either because the profile did not open or because its colour space does not fit
    // four-channel CMYK input.
    if (!toSrgb) {
        std::fprintf(stderr, "cmyk_page_renders: %s is no CMYK profile\n", argv[2]);
        return 1;
    }
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    // Needed before fz_open_document can recognise any file type.
    fz_register_document_handlers(ctx);
    fz_set_warning_callback(
        ctx, [](void *, const char *) {}, nullptr);
    std::printf("%-40s %-16s %8s %8s %8s %8s %8s\n", "page", "content", "rgb ms", "census",
                "cmyk ms", "lcms ms", "runs ms");
    // A file that fails does not change the exit status.
    for (int a = 3; a < argc; ++a)
        renderFile(ctx, argv[a], out, toSrgb);
    fz_drop_context(ctx);
    cmsDeleteTransform(toSrgb);
    return 0;
}
