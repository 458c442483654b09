// This file implements the fitting of decoded pixmaps to the picture record: the conversion to
// DeviceRGB with alpha, the shortcut through a palette, the gray kept as gray, and a mask made
// the alpha.
#include "extraction/PixelFitting.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
}

#include "extraction/ImageColour.h"

namespace tt::extraction {

using imaging::PixmapView;

namespace {

fz_pixmap *convertToRecord(fz_context *ctx, fz_pixmap *pix, const ColourPlan *plan);

// The transform of plan that reads pix's samples, or null when the plan has none for them: its
// profile has another number of components, or the samples carry spot colours.
std::shared_ptr<const imaging::SrgbTransform>
managedTransform(fz_context *ctx, fz_pixmap *pix, const ColourPlan *plan,
                 imaging::SrgbTransform::Layout layout) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    if (!plan || !*plan || !cs || fz_colorspace_is_indexed(ctx, cs) ||
        fz_pixmap_spots(ctx, pix) != 0 ||
        fz_pixmap_colorants(ctx, pix) != plan->source->profile().components())
        return nullptr;
    return plan->transform(layout, static_cast<std::int64_t>(fz_pixmap_width(ctx, pix)) *
                                       fz_pixmap_height(ctx, pix));
}

// pix, or when it holds palette indices, their entries in the palette's base space. Takes over
// pix; nullptr (pix dropped) when the library failed.
fz_pixmap *expandedIndices(fz_context *ctx, fz_pixmap *pix) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    if (!cs || !fz_colorspace_is_indexed(ctx, cs))
        return pix;
    fz_pixmap *base = nullptr;
    fz_var(base);
    fz_try(ctx) {
        base = fz_convert_indexed_pixmap_to_base(ctx, pix);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        return nullptr;
    }
    return base;
}

// pix, or when it holds spot colours (Separation, DeviceN), their colours in the alternate
// space through the library's tint transform. Takes over pix; nullptr (pix dropped) when the
// library failed.
fz_pixmap *inAlternateSpace(fz_context *ctx, fz_pixmap *pix) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    if (!cs || fz_colorspace_type(ctx, cs) != FZ_COLORSPACE_SEPARATION || !cs->u.separation.base)
        return pix;
    fz_pixmap *alternate = nullptr;
    fz_var(alternate);
    fz_try(ctx) {
        alternate = fz_convert_pixmap(ctx, pix, cs->u.separation.base, nullptr, nullptr,
                                      fz_default_color_params, 1);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        return nullptr;
    }
    return alternate;
}

// A new pixmap over pix's box in cs, of n components with alpha as given, every byte 0xFF.
fz_pixmap *blankLike(fz_context *ctx, fz_pixmap *pix, fz_colorspace *cs, int alpha) {
    const int x = fz_pixmap_x(ctx, pix);
    const int y = fz_pixmap_y(ctx, pix);
    fz_pixmap *made = fz_new_pixmap_with_bbox(
        ctx, cs, fz_irect{x, y, x + fz_pixmap_width(ctx, pix), y + fz_pixmap_height(ctx, pix)},
        nullptr, alpha);
    std::memset(fz_pixmap_samples(ctx, made), 0xFF,
                static_cast<std::size_t>(fz_pixmap_stride(ctx, made)) *
                    static_cast<std::size_t>(fz_pixmap_height(ctx, made)));
    return made;
}

// pix's samples through transform into a new pixmap of cs (sRGB's RGB with alpha, or gray).
// Takes over pix; nullptr (pix dropped) when the library failed. The samples go row by row
// from one pixmap into the other: nothing beyond the two is held.
fz_pixmap *convertManaged(fz_context *ctx, fz_pixmap *pix, const imaging::SrgbTransform &transform,
                          fz_colorspace *cs, int alpha) {
    fz_pixmap *made = nullptr;
    fz_var(made);
    fz_try(ctx) {
        made = blankLike(ctx, pix, cs, alpha);
        transform.convertRows(fz_pixmap_samples(ctx, pix), fz_pixmap_stride(ctx, pix),
                              fz_pixmap_samples(ctx, made), fz_pixmap_stride(ctx, made),
                              fz_pixmap_width(ctx, pix), fz_pixmap_height(ctx, pix));
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        return nullptr;
    }
    return made;
}

// Fits a pixmap of palette indices by fitting its palette, an entry a pixel, and looking
// every pixel up in it: the colour conversion runs once per entry, not once per pixel, with
// the same results. An index past the last entry takes the last, as in the library's own
// expansion. The fitted entries (RGBA) go to palette. Takes over pix, as fitToRecord.
fz_pixmap *fitThroughPalette(fz_context *ctx, fz_pixmap *pix, std::vector<std::uint8_t> &palette,
                             const ColourPlan *plan, int entries) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    fz_pixmap *row = nullptr;
    fz_pixmap *fitted = nullptr;
    fz_var(row);
    fz_var(fitted);
    fz_try(ctx) {
        row = fz_new_pixmap(ctx, cs, entries, 1, nullptr, 0);
        unsigned char *names = fz_pixmap_samples(ctx, row);
        for (int i = 0; i < entries; ++i)
            names[i] = static_cast<unsigned char>(i);
        // The entries are few: their colours are worked out directly, whatever the image's size.
        ColourPlan entriesPlan;
        if (plan) {
            entriesPlan = *plan;
            entriesPlan.imagePixels = entries;
        }
        fz_pixmap *fittedRow = convertToRecord(ctx, row, plan ? &entriesPlan : nullptr);
        row = nullptr; // taken over, also on failure
        if (!fittedRow || fz_pixmap_components(ctx, fittedRow) != 4)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the palette could not be fitted");
        const unsigned char *fittedEntries = fz_pixmap_samples(ctx, fittedRow);
        palette.assign(fittedEntries, fittedEntries + static_cast<std::size_t>(entries) * 4);
        fz_drop_pixmap(ctx, fittedRow);
        const int x = fz_pixmap_x(ctx, pix);
        const int y = fz_pixmap_y(ctx, pix);
        const int w = fz_pixmap_width(ctx, pix);
        const int h = fz_pixmap_height(ctx, pix);
        fitted = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_irect{x, y, x + w, y + h},
                                         nullptr, 1);
        const std::ptrdiff_t srcStride = fz_pixmap_stride(ctx, pix);
        const std::ptrdiff_t dstStride = fz_pixmap_stride(ctx, fitted);
        const unsigned char *src = fz_pixmap_samples(ctx, pix);
        unsigned char *dst = fz_pixmap_samples(ctx, fitted);
        const unsigned char last = static_cast<unsigned char>(entries - 1);
        for (int r = 0; r < h; ++r) {
            const unsigned char *s = src + r * srcStride;
            unsigned char *d = dst + r * dstStride;
            for (int c = 0; c < w; ++c, d += 4)
                std::memcpy(d, palette.data() + std::size_t{std::min(s[c], last)} * 4, 4);
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, row);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, fitted);
        palette.clear();
        return nullptr;
    }
    return fitted;
}

// The conversion itself, a pixel at a time.
// The entries of the table a pixmap's one component looks up, where its colours are a function
// of that component alone: a palette's, or the 256 tints of a spot colour (Separation); 0 for
// any other pixmap.
int tableEntries(fz_context *ctx, fz_pixmap *pix) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    if (isPlainIndexed(ctx, pix))
        return cs->u.indexed.high + 1;
    if (cs && fz_colorspace_type(ctx, cs) == FZ_COLORSPACE_SEPARATION &&
        fz_pixmap_components(ctx, pix) == 1 && !fz_pixmap_alpha(ctx, pix))
        return 256;
    return 0;
}

fz_pixmap *convertToRecord(fz_context *ctx, fz_pixmap *pix, const ColourPlan *plan) {
    if (plan && *plan) {
        // A palette or a spot colour's tints are converted once an entry, not once a pixel:
        // the tint transform and the profile cost tens of nanoseconds a pixel, a band at a time
        // as well as whole.
        const int entries = tableEntries(ctx, pix);
        if (entries > 0 &&
            static_cast<std::int64_t>(fz_pixmap_width(ctx, pix)) * fz_pixmap_height(ctx, pix) >
                entries) {
            std::vector<std::uint8_t> table;
            return fitThroughPalette(ctx, pix, table, plan, entries);
        }
        // A palette's entries are in its base space, which the plan is for.
        pix = expandedIndices(ctx, pix);
        if (pix && plan->throughAlternate)
            pix = inAlternateSpace(ctx, pix);
        if (!pix)
            return nullptr;
        const imaging::SrgbTransform::Layout layout{imaging::SrgbTransform::Output::Rgb,
                                                    fz_pixmap_alpha(ctx, pix) != 0, true};
        if (std::shared_ptr<const imaging::SrgbTransform> transform =
                managedTransform(ctx, pix, plan, layout))
            return convertManaged(ctx, pix, *transform, fz_device_rgb(ctx), 1);
    }
    fz_pixmap *result = pix;
    fz_pixmap *next = nullptr;
    fz_var(result);
    fz_var(next);
    fz_try(ctx) {
        fz_colorspace *rgb = fz_device_rgb(ctx);
        fz_colorspace *cs = fz_pixmap_colorspace(ctx, result);
        if (cs && fz_colorspace_is_indexed(ctx, cs)) {
            next = fz_convert_indexed_pixmap_to_base(ctx, result);
            fz_drop_pixmap(ctx, result);
            result = next;
            next = nullptr;
            cs = fz_pixmap_colorspace(ctx, result);
        }
        if (cs && cs != rgb) {
            next =
                fz_convert_pixmap(ctx, result, rgb, nullptr, nullptr, fz_default_color_params, 1);
            fz_drop_pixmap(ctx, result);
            result = next;
            next = nullptr;
        }
        if (cs && !fz_pixmap_alpha(ctx, result)) {
            // The record counts an alpha component whenever there is a colour space: add an
            // opaque one.
            const int x = fz_pixmap_x(ctx, result);
            const int y = fz_pixmap_y(ctx, result);
            const fz_irect box = {x, y, x + fz_pixmap_width(ctx, result),
                                  y + fz_pixmap_height(ctx, result)};
            next = fz_new_pixmap_with_bbox(ctx, rgb, box, nullptr, 1);
            const int w = fz_pixmap_width(ctx, result);
            const int h = fz_pixmap_height(ctx, result);
            const int srcStride = fz_pixmap_stride(ctx, result);
            const int dstStride = fz_pixmap_stride(ctx, next);
            const unsigned char *src = fz_pixmap_samples(ctx, result);
            unsigned char *dst = fz_pixmap_samples(ctx, next);
            for (int y = 0; y < h; ++y) {
                const unsigned char *s = src + static_cast<ptrdiff_t>(y) * srcStride;
                unsigned char *d = dst + static_cast<ptrdiff_t>(y) * dstStride;
                for (int x = 0; x < w; ++x, s += 3, d += 4) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    d[3] = 255;
                }
            }
            fz_drop_pixmap(ctx, result);
            result = next;
            next = nullptr;
        }
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, next);
        fz_drop_pixmap(ctx, result);
        return nullptr;
    }
    return result;
}

} // namespace

PixmapView viewOf(fz_context *ctx, fz_pixmap *pix) {
    PixmapView view;
    view.x = fz_pixmap_x(ctx, pix);
    view.y = fz_pixmap_y(ctx, pix);
    view.w = fz_pixmap_width(ctx, pix);
    view.h = fz_pixmap_height(ctx, pix);
    view.n = fz_pixmap_components(ctx, pix);
    view.stride = fz_pixmap_stride(ctx, pix);
    if (fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix))
        view.colorspace = fz_colorspace_name(ctx, cs);
    view.samples = fz_pixmap_samples(ctx, pix);
    return view;
}

bool isPlainIndexed(fz_context *ctx, fz_pixmap *pix) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    return cs && fz_colorspace_is_indexed(ctx, cs) && !fz_pixmap_alpha(ctx, pix) &&
           fz_pixmap_components(ctx, pix) == 1 && cs->u.indexed.high >= 0 &&
           cs->u.indexed.high <= 255;
}

fz_pixmap *fitToRecord(fz_context *ctx, fz_pixmap *pix, std::vector<std::uint8_t> *palette,
                       const ColourPlan *plan) {
    if (isPlainIndexed(ctx, pix) &&
        static_cast<std::int64_t>(fz_pixmap_width(ctx, pix)) * fz_pixmap_height(ctx, pix) >
            fz_pixmap_colorspace(ctx, pix)->u.indexed.high + 1) {
        std::vector<std::uint8_t> entries;
        return fitThroughPalette(ctx, pix, palette ? *palette : entries, plan,
                                 fz_pixmap_colorspace(ctx, pix)->u.indexed.high + 1);
    }
    return convertToRecord(ctx, pix, plan);
}

bool isPlainGray(fz_context *ctx, fz_pixmap *pix) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    return cs && fz_colorspace_type(ctx, cs) == FZ_COLORSPACE_GRAY && !fz_pixmap_alpha(ctx, pix) &&
           fz_pixmap_components(ctx, pix) == 1;
}

fz_pixmap *fitOrKeepGray(fz_context *ctx, fz_pixmap *pix, bool keepGray,
                         std::vector<std::uint8_t> *palette, const ColourPlan *plan) {
    if (!keepGray || !isPlainGray(ctx, pix))
        return fitToRecord(ctx, pix, palette, plan);
    const imaging::SrgbTransform::Layout layout{imaging::SrgbTransform::Output::Gray, false, false};
    if (std::shared_ptr<const imaging::SrgbTransform> transform =
            managedTransform(ctx, pix, plan, layout))
        return convertManaged(ctx, pix, *transform, fz_device_gray(ctx), 0);
    return pix;
}

PixmapView pictureView(fz_context *ctx, fz_pixmap *pix) {
    PixmapView view = viewOf(ctx, pix);
    if (isPlainGray(ctx, pix))
        view.colorspace.clear();
    return view;
}

void applyMask(fz_context *ctx, fz_pixmap *pix, fz_pixmap *mask) {
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const int mw = fz_pixmap_width(ctx, mask), mh = fz_pixmap_height(ctx, mask);
    if (fz_pixmap_components(ctx, pix) != 4 || w <= 0 || h <= 0 || mw <= 0 || mh <= 0)
        return;
    const int mn = fz_pixmap_components(ctx, mask);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    const std::ptrdiff_t maskStride = fz_pixmap_stride(ctx, mask);
    unsigned char *samples = fz_pixmap_samples(ctx, pix);
    const unsigned char *maskSamples = fz_pixmap_samples(ctx, mask);
    for (int y = 0; y < h; ++y) {
        unsigned char *p = samples + y * stride;
        const unsigned char *m =
            maskSamples +
            static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(y) * mh / h) * maskStride;
        for (int x = 0; x < w; ++x, p += 4) {
            const int alpha = m[static_cast<std::int64_t>(x) * mw / w * mn];
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<unsigned char>(p[k] * alpha / 255);
            p[3] = static_cast<unsigned char>(p[3] * alpha / 255);
        }
    }
}

fz_pixmap *fitKeepingGray(fz_context *ctx, fz_pixmap *pix, const ColourPlan *plan) {
    return fitOrKeepGray(ctx, pix, true, nullptr, plan);
}

} // namespace tt::extraction
