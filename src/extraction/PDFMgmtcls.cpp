#include "extraction/PDFMgmtcls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/DecoderPeak.h"
#include "extraction/FileStream.h"
#include "extraction/FlateSalvage.h"
#include "extraction/ImageBands.h"
#include "extraction/IndexedImageDecode.h"
#include "extraction/InlineImageProbe.h"
#include "extraction/JpegPassThrough.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/LibraryContext.h"
#include "extraction/LibraryStop.h"
#include "extraction/MaskedImageLoad.h"
#include "extraction/PageBands.h"
#include "extraction/PageImageWalk.h"
#include "extraction/PageRun.h"
#include "extraction/PageTree.h"
#include "extraction/PasswordCheck.h"
#include "extraction/StoredImageReader.h"
#include "extraction/StreamLength.h"
#include "imaging/OutputFile.h"
#include "imaging/PamWriter.h"
#include "imaging/PngWriter.h"
#include "imaging/Trace.h"
#include "platform/MessageLog.h"
#include "platform/RegularFile.h"
#include "platform/RunControl.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace tt::extraction {

using imaging::OutputFile;
using imaging::PixmapView;
using imaging::trace;

namespace {

// The library's own lines, worded as its default handlers word them, go where the engine's
// trace goes: to the log of the thread that works on the document, or else to standard error.
void libraryError(void *, const char *message) {
    platform::MessageLog::write(std::string("error: ") + message);
}
void libraryWarning(void *, const char *message) {
    platform::MessageLog::write(std::string("warning: ") + message);
}

// The library says "padding truncated image" when an image's data ran out before its last row
// (a file cut short) and the decoders complain of a "premature end"; either marks the picture
// as partial. The warning goes on where the library's other lines go.
void noteWarning(void *user, const char *message) {
    if (std::strstr(message, "truncated image") || std::strstr(message, "premature end"))
        *static_cast<bool *>(user) = true;
    libraryWarning(nullptr, message);
}

// Pixels of image num, in reading order, that its decoded stream still delivers. -1 when that
// can't be told (a JPEG 2000 image is decoded as a whole, not through a stream).
std::int64_t survivingPixels(fz_context *ctx, pdf_document *doc, int num, const fz_image *image) {
    fz_stream *stream = nullptr;
    std::int64_t pixels = -1;
    fz_var(stream);
    fz_var(pixels);
    fz_try(ctx) {
        pdf_obj *dict = pdf_load_object(ctx, doc, num);
        const bool known = !pdf_is_jpx_image(ctx, dict);
        pdf_drop_obj(ctx, dict);
        if (known) {
            stream = pdf_open_stream_number(ctx, doc, num);
            pixels = FlateSalvage::deliveredPixels(ctx, stream, image);
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) { /* the stream would not open: not one pixel of it is known */
        pixels = 0;
    }
    return pixels;
}

// Pixels from first on (in reading order) become opaque white: the library fills what a cut
// stream lacks with zeros, which shows as black and would pass for picture content.
void whitenFrom(fz_context *ctx, fz_pixmap *pix, std::int64_t first) {
    const int w = fz_pixmap_width(ctx, pix);
    const int h = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    unsigned char *samples = fz_pixmap_samples(ctx, pix);
    if (w <= 0)
        return;
    for (std::int64_t y = std::max<std::int64_t>(first / w, 0); y < h; ++y) {
        const std::int64_t from = y == first / w ? first % w : 0;
        std::memset(samples + y * stride + from * n, 0xFF,
                    static_cast<std::size_t>((w - from) * n));
    }
}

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

fz_pixmap *convertToRecord(fz_context *ctx, fz_pixmap *pix);

// A pixmap of palette indices: one component, no alpha, an indexed colour space.
bool isPlainIndexed(fz_context *ctx, fz_pixmap *pix) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    return cs && fz_colorspace_is_indexed(ctx, cs) && !fz_pixmap_alpha(ctx, pix) &&
           fz_pixmap_components(ctx, pix) == 1 && cs->u.indexed.high >= 0 &&
           cs->u.indexed.high <= 255;
}

// Fits a pixmap of palette indices by fitting its palette, an entry a pixel, and looking
// every pixel up in it: the colour conversion runs once per entry, not once per pixel, with
// the same results. An index past the last entry takes the last, as in the library's own
// expansion. The fitted entries (RGBA) go to palette. Takes over pix, as fitToRecord.
fz_pixmap *fitThroughPalette(fz_context *ctx, fz_pixmap *pix, std::vector<std::uint8_t> &palette) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    const int entries = cs->u.indexed.high + 1;
    fz_pixmap *row = nullptr;
    fz_pixmap *fitted = nullptr;
    fz_var(row);
    fz_var(fitted);
    fz_try(ctx) {
        row = fz_new_pixmap(ctx, cs, entries, 1, nullptr, 0);
        unsigned char *names = fz_pixmap_samples(ctx, row);
        for (int i = 0; i < entries; ++i)
            names[i] = static_cast<unsigned char>(i);
        fz_pixmap *fittedRow = convertToRecord(ctx, row);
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

// Fits a decoded pixmap to the picture record: a pixmap with a colour space becomes
// DeviceRGB with an alpha component (n = 4); one without keeps its components. Takes over
// pix; returns the fitted pixmap, or nullptr (pix dropped) when the library failed. A pixmap
// of palette indices larger than its palette is fitted through the palette, whose fitted
// entries then go to palette when it is given.
fz_pixmap *fitToRecord(fz_context *ctx, fz_pixmap *pix,
                       std::vector<std::uint8_t> *palette = nullptr) {
    if (isPlainIndexed(ctx, pix) &&
        static_cast<std::int64_t>(fz_pixmap_width(ctx, pix)) * fz_pixmap_height(ctx, pix) >
            fz_pixmap_colorspace(ctx, pix)->u.indexed.high + 1) {
        std::vector<std::uint8_t> entries;
        return fitThroughPalette(ctx, pix, palette ? *palette : entries);
    }
    return convertToRecord(ctx, pix);
}

// The conversion itself, a pixel at a time.
fz_pixmap *convertToRecord(fz_context *ctx, fz_pixmap *pix) {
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

// The image dictionary allows its stream to be written out as a JPEG file unchanged: one
// DCTDecode filter, DeviceGray or DeviceRGB, 8 bits, no decode array, no masks, no colour
// transform override. The bytes themselves are checked by the caller.
bool dictionaryAllowsJpeg(fz_context *ctx, pdf_obj *dict, int *components, int *w, int *h) {
    pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filter)) {
        if (pdf_array_len(ctx, filter) != 1)
            return false;
        filter = pdf_array_get(ctx, filter, 0);
    }
    if (!pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode)))
        return false;
    pdf_obj *cs = pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace));
    if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceGray)))
        *components = 1;
    else if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceRGB)))
        *components = 3;
    else
        return false;
    if (pdf_dict_get(ctx, dict, PDF_NAME(Decode)) || pdf_dict_get(ctx, dict, PDF_NAME(Mask)) ||
        pdf_dict_get(ctx, dict, PDF_NAME(SMask)) ||
        pdf_dict_get(ctx, dict, PDF_NAME(SMaskInData)) ||
        pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask)))
        return false;
    if (pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent)) != 8)
        return false;
    pdf_obj *parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
    if (pdf_is_array(ctx, parms))
        parms = pdf_array_get(ctx, parms, 0);
    if (pdf_is_dict(ctx, parms) && pdf_dict_get(ctx, parms, PDF_NAME(ColorTransform)))
        return false;
    *w = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    *h = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    return true;
}

// True for a pixmap of one gray component without alpha: the gray and 1-bit images.
bool isPlainGray(fz_context *ctx, fz_pixmap *pix) {
    fz_colorspace *cs = fz_pixmap_colorspace(ctx, pix);
    return cs && fz_colorspace_type(ctx, cs) == FZ_COLORSPACE_GRAY && !fz_pixmap_alpha(ctx, pix) &&
           fz_pixmap_components(ctx, pix) == 1;
}

// Fits the pixmap to the picture record, unless keepGray lets a plain gray one stay as it is.
fz_pixmap *fitOrKeepGray(fz_context *ctx, fz_pixmap *pix, bool keepGray,
                         std::vector<std::uint8_t> *palette = nullptr) {
    return keepGray && isPlainGray(ctx, pix) ? pix : fitToRecord(ctx, pix, palette);
}

// The view of a decoded picture; a plain gray pixmap is one component without alpha, which the
// record tells by leaving the colour space empty.
PixmapView pictureView(fz_context *ctx, fz_pixmap *pix) {
    PixmapView view = viewOf(ctx, pix);
    if (isPlainGray(ctx, pix))
        view.colorspace.clear();
    return view;
}

// The image's mask (its /SMask or /Mask stream, decoded) made the alpha of pix, a fitted RGBA
// pixmap with premultiplied colour. The library has already taken a soft mask's /Matte colour
// out of the image's colours. The mask is scaled to the image when their sizes differ.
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

// The raw stream of image ref when it may be written out as a JPEG file unchanged; nullptr
// otherwise.
fz_buffer *passableJpeg(fz_context *ctx, pdf_obj *ref) {
    fz_buffer *raw = nullptr;
    fz_buffer *passable = nullptr;
    fz_var(raw);
    fz_var(passable);
    fz_try(ctx) {
        int components = 0, w = 0, h = 0;
        if (dictionaryAllowsJpeg(ctx, ref, &components, &w, &h)) {
            raw = pdf_load_raw_stream(ctx, ref);
            unsigned char *data = nullptr;
            const size_t size = fz_buffer_storage(ctx, raw, &data);
            if (isBaselineJpeg({data, size}, components, w, h)) {
                passable = raw;
                raw = nullptr;
            }
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, raw);
    }
    fz_catch(ctx) { /* no pass-through for this image; the pixels still serve */
    }
    return passable;
}

// An image's palette indices as decoded, and its palette fitted to the record (RGBA).
struct IndexedForm {
    fz_context *ctx = nullptr;
    fz_pixmap *indices = nullptr;
    std::vector<std::uint8_t> palette;
    ~IndexedForm() { fz_drop_pixmap(ctx, indices); }

    imaging::IndexedView view() const {
        imaging::IndexedView view;
        if (!indices)
            return view;
        view.w = fz_pixmap_width(ctx, indices);
        view.h = fz_pixmap_height(ctx, indices);
        view.stride = fz_pixmap_stride(ctx, indices);
        view.indices = fz_pixmap_samples(ctx, indices);
        view.entries = static_cast<std::int32_t>(palette.size() / 4);
        view.palette = palette.data();
        return view;
    }
};

// The lock of a document that engines on other threads share, where there is one: held
// while the document is read, let go for the work that needs only an image's own data.
class DocumentLock {
public:
    explicit DocumentLock(std::mutex *mutex) : m_mutex(mutex) {
        if (m_mutex)
            m_mutex->lock();
    }
    ~DocumentLock() { release(); }
    DocumentLock(const DocumentLock &) = delete;
    DocumentLock &operator=(const DocumentLock &) = delete;
    void release() {
        if (m_mutex && m_held) {
            m_held = false;
            m_mutex->unlock();
        }
    }
    void retake() {
        if (m_mutex && !m_held) {
            m_mutex->lock();
            m_held = true;
        }
    }

private:
    std::mutex *m_mutex;
    bool m_held = true;
};

// Loads image object num decoded into a fitted pixmap (a plain gray one kept as it is with
// keepGray; with withAlpha, its mask made its alpha); when jpeg is given and the image is a
// JPEG that may pass through, also its raw stream (*jpeg, kept). nullptr when the image can't
// be decoded. *partial tells whether the image's data ended early (the pixels it lacks are
// white); warned is the flag the context's warning hook raises. stored, when given, reads the
// stored form of an image whose data is whole.
//
// lock, held on entry, is let go while the image's data is decoded and while the pixmap is
// fitted, and left let go on return.
fz_pixmap *loadImage(fz_context *ctx, pdf_document *doc, int num, fz_buffer **jpeg, bool &warned,
                     bool *partial, bool keepGray, DocumentLock &lock, bool withAlpha = false,
                     bool *masked = nullptr, StoredImageReader *stored = nullptr,
                     IndexedForm *indexed = nullptr) {
    pdf_obj *ref = nullptr;
    fz_image *image = nullptr;
    fz_pixmap *pix = nullptr;
    fz_pixmap *mask = nullptr;
    std::int64_t pixels = -1;
    fz_var(ref);
    fz_var(image);
    fz_var(pix);
    fz_var(mask);
    fz_var(pixels);
    if (jpeg)
        *jpeg = nullptr;
    *partial = false;
    // A warning held back as a repeat would not reach the hook for this image.
    fz_flush_warnings(ctx);
    warned = false;
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        image = MaskedImageLoad::load(ctx, doc, ref);
        // The image holds its data (JPEG 2000 even decoded); the decode reads nothing of the
        // document, so other threads may read it meanwhile.
        lock.release();
        fz_try(ctx) {
            // Palette indices are asked for where they can be kept: not where a mask becomes
            // the alpha. Any trouble with them leaves the decode to the library.
            if (indexed && !(withAlpha && image->mask)) {
                fz_try(ctx) {
                    pix = IndexedImageDecode::decode(ctx, image, warned);
                }
                fz_catch(ctx) {
                    pix = nullptr;
                }
            }
            if (!pix)
                pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            fz_flush_warnings(ctx);
        }
        fz_always(ctx) {
            lock.retake();
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
        if (warned) {
            *partial = true;
            pixels = survivingPixels(ctx, doc, num, image);
            // Flate data that breaks off mid-way keeps more rows than the library's filter
            // hands out.
            std::int64_t salvaged = 0;
            if (fz_image *copy = FlateSalvage::salvagedImage(ctx, image, pixels, &salvaged)) {
                fz_pixmap *better = nullptr;
                fz_var(better);
                fz_try(ctx) {
                    better =
                        fz_get_pixmap_from_image(ctx, copy, nullptr, nullptr, nullptr, nullptr);
                }
                fz_always(ctx) {
                    fz_drop_image(ctx, copy);
                }
                fz_catch(ctx) {
                    better = nullptr;
                }
                if (better) {
                    fz_drop_pixmap(ctx, pix);
                    pix = better;
                    pixels = salvaged;
                }
            }
        }
        if (withAlpha && image->mask) {
            mask = fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
        }
        if (stored && !*partial)
            stored->read(ref, image, withAlpha);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, pix);
        pdf_drop_obj(ctx, ref);
        lock.release();
        return nullptr;
    }
    if (*partial && pixels == 0) {
        // Not one pixel came out of the data (a cut before the first row, or data that is
        // no longer what its filter says, such as an encrypted stream whose key is lost):
        // the library's padding alone is no picture.
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, pix);
        pdf_drop_obj(ctx, ref);
        lock.release();
        return nullptr;
    }
    // A cut JPEG is no JPEG file: the decoded rows are written instead.
    if (jpeg && !*partial)
        *jpeg = passableJpeg(ctx, ref);
    pdf_drop_obj(ctx, ref);
    lock.release();
    // The indices are kept beside the fitted pixels only where every pixel is its palette
    // entry: no mask made alpha of it, no white laid over what its data lacked.
    fz_pixmap *indices = indexed && !mask && !*partial && isPlainIndexed(ctx, pix)
                             ? fz_keep_pixmap(ctx, pix)
                             : nullptr;
    std::vector<std::uint8_t> palette;
    pix = fitOrKeepGray(ctx, pix, keepGray && !mask, &palette);
    if (indices && pix && !palette.empty()) {
        indexed->indices = indices;
        indexed->palette = std::move(palette);
    } else {
        fz_drop_pixmap(ctx, indices);
    }
    if (pix && mask)
        applyMask(ctx, pix, mask);
    if (masked)
        *masked = pix && mask;
    fz_drop_pixmap(ctx, mask);
    if (pix && *partial && pixels > 0)
        whitenFrom(ctx, pix, pixels);
    if (!pix && jpeg && *jpeg) {
        fz_drop_buffer(ctx, *jpeg);
        *jpeg = nullptr;
    }
    return pix;
}

// Renders page index (from 0) at dpi pixels per inch onto transparent black. A failure
// while running the page keeps what was drawn; nullptr when the page can't be loaded or a stop
// cut its run (*stopped then set).
fz_pixmap *renderPixmap(fz_context *ctx, pdf_document *doc, int index, double dpi,
                        const platform::RunControl *stop, bool *stopped) {
    pdf_page *page = nullptr;
    fz_pixmap *pix = nullptr;
    fz_matrix ctm = fz_identity;
    fz_var(page);
    fz_var(pix);
    fz_var(ctm);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, index);
        // The library's page space already has the y axis flipped and /Rotate applied, so
        // the identity matrix draws at 72 pixels per inch.
        ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
        const fz_irect box = fz_round_rect(fz_transform_rect(pdf_bound_page(ctx, page), ctm));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        fz_clear_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
        return nullptr;
    }
    *stopped = runPageInto(
        ctx, page, ctm, [&] { return fz_new_draw_device(ctx, fz_identity, pix); }, stop);
    fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
    if (*stopped) {
        fz_drop_pixmap(ctx, pix);
        return nullptr;
    }
    return pix;
}

// Whether the library was refused memory on this thread since before for the picture's own
// size, and else for want of memory at the time.
bool refusedSince(const LibraryAllocator::Refusals &before) {
    return LibraryAllocator::refusals_on_this_thread().overBound != before.overBound;
}
bool crowdedSince(const LibraryAllocator::Refusals &before) {
    return LibraryAllocator::refusals_on_this_thread().crowded != before.crowded;
}

} // namespace

void CPDFMgmtcls::noteRefusals(const LibraryAllocator::Refusals &before) {
    m_lastTooLarge = refusedSince(before);
    m_lastOutOfMemory = !m_lastTooLarge && crowdedSince(before);
    if (m_lastTooLarge)
        m_lastBytesNeeded =
            std::max(m_lastBytesNeeded, LibraryAllocator::refusals_on_this_thread().lastBytes);
}

namespace {

// Drops a pixmap and a buffer of the library when it goes out of scope.
struct LibraryObjects {
    fz_context *ctx;
    fz_pixmap *pixmap;
    fz_buffer *buffer;
    ~LibraryObjects() {
        fz_drop_buffer(ctx, buffer);
        fz_drop_pixmap(ctx, pixmap);
    }
};

} // namespace

CPDFMgmtcls::CPDFMgmtcls() : m_allocator(std::make_unique<LibraryAllocator>()) {
    m_ctx = LibraryContext::make(m_allocator.get());
    if (!m_ctx) {
        trace("CPDFMgmtcls::CPDFMgmtcls", "cannot create the library context");
        return;
    }
    fz_set_error_callback(m_ctx, libraryError, nullptr);
    fz_set_warning_callback(m_ctx, noteWarning, &m_warned);
}

CPDFMgmtcls::~CPDFMgmtcls() {
    free_document();
    if (m_ctx) {
        fz_flush_warnings(m_ctx);
        fz_drop_context(m_ctx);
    }
}

void CPDFMgmtcls::set_memory_budget(platform::MemoryBudget *budget) {
    m_budget = budget;
    m_allocator->set_budget(budget);
    // Every engine of a run keeps a cache; under a small bound a few of them would fill it
    // with what their documents may never draw again.
    constexpr std::uint64_t kCachesPerBound = 8;
    if (budget && !m_document && budget->total() / kCachesPerBound < LibraryContext::kStoreSize) {
        fz_context *smaller =
            LibraryContext::make(m_allocator.get(), budget->total() / kCachesPerBound);
        if (!smaller)
            return;
        if (m_ctx) {
            fz_flush_warnings(m_ctx);
            fz_drop_context(m_ctx);
        }
        m_ctx = smaller;
        fz_set_error_callback(m_ctx, libraryError, nullptr);
        fz_set_warning_callback(m_ctx, noteWarning, &m_warned);
    }
}

void CPDFMgmtcls::set_run_control(const platform::RunControl *control) {
    m_allocator->set_run_control(control);
}

void CPDFMgmtcls::set_stop(const platform::RunControl *stop) {
    m_stop = stop;
    set_run_control(stop);
}

void CPDFMgmtcls::free_document() {
    m_inlineProbe.reset();
    m_pages = PageTree();
    if (m_document) {
        pdf_drop_document(m_ctx, m_document);
        m_document = nullptr;
    }
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CPDFMgmtcls::forget_decoded_images() {
    if (!m_document)
        return;
    fz_try(m_ctx) {
        pdf_empty_store(m_ctx, m_document);
    }
    fz_catch(m_ctx) { /* the images are decoded from the store then, as before */
    }
}

bool CPDFMgmtcls::open_document(const fs::path &pdf, const std::string &password) {
    return openWatched(pdf, password, true);
}

bool CPDFMgmtcls::open_document_objects(const fs::path &pdf, const std::string &password) {
    return openWatched(pdf, password, false);
}

bool CPDFMgmtcls::openWatched(const fs::path &pdf, const std::string &password, bool needPageTree) {
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const bool opened = openDocument(pdf, password, needPageTree);
    // A refusal during a failed open (the bound, or the system's memory) is no damage.
    m_openOutOfMemory = !opened && (!m_ctx || refusedSince(before) || crowdedSince(before));
    return opened;
}

bool CPDFMgmtcls::openDocument(const fs::path &pdf, const std::string &password,
                               bool needPageTree) {
    free_document();
    m_lastError = -1;
    m_needsPassword = false;
    if (!m_ctx)
        return false;
    // Only a regular file: a named pipe would block the open and a device never end.
    const platform::Result<int> file = platform::RegularFile::open(pdf);
    if (!file) {
        trace("CPDFMgmtcls::open_document", "%s", file.error().message.c_str());
        return false;
    }
    std::FILE *handle = ::fdopen(file.value(), "rb");
    if (!handle) {
        trace("CPDFMgmtcls::open_document", "cannot open \"%s\": %s", pdf.c_str(),
              platform::systemErrorText(errno).c_str());
        ::close(file.value());
        return false;
    }
    fz_context *ctx = m_ctx;
    fz_stream *stream = nullptr;
    pdf_document *doc = nullptr;
    int result = -1;
    bool locked = false;
    fz_var(stream);
    fz_var(doc);
    fz_var(result);
    fz_var(locked);
    fz_try(ctx) {
        stream = openFileStream(ctx, handle);
        doc = pdf_open_document_with_stream(ctx, stream);
        // A locked document is no error of the library: it is told apart, not traced.
        locked = !PasswordCheck::opens(ctx, doc, password);
        if (!locked) {
            // The page tree is walked on demand; the library's cached page map is not kept
            // because 1.21 leaks page objects when it is combined with page loads.
            if (needPageTree &&
                !pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages")))
                fz_throw(ctx, FZ_ERROR_GENERIC, "missing page tree");
            result = 0;
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        result = -1;
    }
    // The document keeps its own reference to the stream, which reads through the handle
    // until the document is dropped.
    m_document = doc;
    m_needsPassword = locked;
    if (doc)
        m_file = handle;
    else
        std::fclose(handle);
    m_lastError = result;
    m_needsPassword = locked;
    if (result == 0) {
        // Every page loop runs over the leaves the tree holds, never over what its /Count
        // claims; a tree whose counts lie is said once here, not once per missing page.
        m_pages = PageTree::read(ctx, doc);
        const std::string damage = m_pages.damage();
        if (needPageTree && !damage.empty())
            trace("CPDFMgmtcls::open_document", "%s", damage.c_str());
    }
    return result == 0;
}

int CPDFMgmtcls::object_count() {
    if (!m_document)
        return 0;
    int count = 0;
    fz_var(count);
    fz_try(m_ctx) {
        count = pdf_xref_len(m_ctx, m_document);
    }
    fz_catch(m_ctx) {
        count = 0;
    }
    return count;
}

int CPDFMgmtcls::page_count() {
    return m_document ? m_pages.count() : 0;
}

bool CPDFMgmtcls::is_image_object(int num) {
    m_lastError = -1;
    if (!m_document)
        return false;
    if (num == 0) {
        // Object 0 heads the list of free entries in every file: never an image, and not
        // worth the library's complaint on every document.
        m_lastError = 0;
        return false;
    }
    fz_context *ctx = m_ctx;
    pdf_obj *obj = nullptr;
    bool image = false;
    fz_var(obj);
    fz_var(image);
    fz_try(ctx) {
        obj = pdf_load_object(ctx, m_document, num);
        if (pdf_is_dict(ctx, obj)) {
            pdf_obj *subtype = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
            image =
                pdf_is_name(ctx, subtype) && std::strcmp(pdf_to_name(ctx, subtype), "Image") == 0;
        }
        m_lastError = 0;
        if (image)
            fitStreamLength(ctx, m_document, num);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) {
        image = false;
    }
    return image;
}

bool CPDFMgmtcls::decodeImage(int num, const PictureSink &sink, bool withJpeg, bool withAlpha,
                              bool withStored, std::mutex *documentLock) {
    m_lastError = -1;
    m_lastPartial = false;
    m_lastTooLarge = false;
    m_lastOutOfMemory = false;
    if (!m_document)
        return false;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    fz_buffer *jpeg = nullptr;
    bool masked = false;
    // Pictures handed over directly keep gray as gray; the scratch file keeps its format.
    StoredImageReader stored(m_ctx);
    IndexedForm indexed;
    indexed.ctx = m_ctx;
    DocumentLock lock(documentLock);
    std::optional<platform::MemoryBudget::Share> decoding;
    if (m_budget) {
        const std::uint64_t peak = DecoderPeak::ofImage(m_ctx, m_document, num);
        // Waited for without the document's lock: the holders of the other shares may need it.
        lock.release();
        decoding = decoderShare(peak, true);
        if (!decoding)
            return false;
        lock.retake();
    }
    fz_pixmap *pix = loadImage(m_ctx, m_document, num, withJpeg ? &jpeg : nullptr, m_warned,
                               &m_lastPartial, withJpeg, lock, withAlpha, &masked,
                               withStored ? &stored : nullptr, withJpeg ? &indexed : nullptr);
    if (!pix) {
        // The library may have gone on after a refusal and failed for want of what it left out.
        noteRefusals(before);
        return false;
    }
    m_lastError = 0;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Image;
    picture.number = num;
    picture.partial = m_lastPartial;
    picture.pixmap = pictureView(m_ctx, pix);
    picture.alphaFromMask = masked;
    picture.indexed = indexed.view();
    picture.stored = stored.stored();
    if (jpeg) {
        unsigned char *data = nullptr;
        const size_t size = fz_buffer_storage(m_ctx, jpeg, &data);
        picture.originalJpeg = {data, size};
    }
    // The sink may throw; the pixmap and buffer go back to the library either way.
    const LibraryObjects release{m_ctx, pix, jpeg};
    return sink(picture);
}

std::optional<platform::MemoryBudget::Share> CPDFMgmtcls::decoderShare(std::uint64_t peak,
                                                                       bool wait) {
    if (!m_budget || peak == 0)
        return platform::MemoryBudget::Share();
    std::optional<platform::MemoryBudget::Share> share =
        wait ? platform::MemoryBudget::take(m_budget, peak)
             : platform::MemoryBudget::tryTake(m_budget, peak);
    if (!share) {
        m_lastTooLarge = peak > m_budget->total() / 2;
        m_lastOutOfMemory = !m_lastTooLarge;
        m_lastBytesNeeded = std::max(m_lastBytesNeeded, peak);
    }
    return share;
}

bool CPDFMgmtcls::renderPage(int page, const PictureSink &sink, double dpi) {
    m_lastError = -1;
    m_lastTooLarge = false;
    m_lastOutOfMemory = false;
    m_lastBytesNeeded = 0;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return false;
    m_lastStopped = false;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const std::optional<platform::MemoryBudget::Share> decoding = decoderShare(
        m_budget ? DecoderPeak::ofPage(m_ctx, m_document, m_pages.libraryIndex(page)) : 0, true);
    if (!decoding)
        return false;
    fz_pixmap *pix =
        renderPixmap(m_ctx, m_document, m_pages.libraryIndex(page), dpi, m_stop, &m_lastStopped);
    // Repeated warnings of this page are printed now, not mixed into the next one.
    fz_flush_warnings(m_ctx);
    if (!pix) {
        noteRefusals(before);
        return false;
    }
    m_lastError = 0;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Page;
    picture.number = page;
    picture.pixmap = viewOf(m_ctx, pix);
    const LibraryObjects release{m_ctx, pix, nullptr};
    return sink(picture);
}

bool CPDFMgmtcls::save_image(int num, const fs::path &output) {
    return decodeImage(
        num,
        [&](const ExtractedPicture &picture) {
            const bool pam = picture.pixmap.n > 4;
            char line[64];
            std::snprintf(line, sizeof line, "extracting image img-%04d.%s", num,
                          pam ? "pam" : "png");
            platform::MessageLog::write(line, platform::MessageLog::Stream::Output);
            m_lastError = pam ? write_pam(picture.pixmap, output, false)
                              : write_png(picture.pixmap, output, true);
            return m_lastError == 0;
        },
        false);
}

bool CPDFMgmtcls::render_page(int page, const fs::path &output) {
    return renderPage(page, [&](const ExtractedPicture &picture) {
        m_lastError = write_png(picture.pixmap, output, true);
        return m_lastError == 0;
    });
}

bool CPDFMgmtcls::image_picture(int num, const PictureSink &sink, bool withAlpha, bool withStored,
                                std::mutex *documentLock) {
    return decodeImage(num, sink, true, withAlpha, withStored, documentLock);
}

bool CPDFMgmtcls::page_picture(int page, const PictureSink &sink, double dpi) {
    return renderPage(page, sink, dpi);
}

bool CPDFMgmtcls::page_placements(int page, std::vector<PagePlacement> &placements,
                                  const PictureSink *inlineSink, int *inlineFailed,
                                  int *inlineTooLarge, int *inlineOutOfMemory) {
    placements.clear();
    m_lastError = -1;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return false;
    m_lastStopped = false;
    PageImageWalk walk(m_ctx, m_document, m_stop);
    const LibraryAllocator::Refusals walking = LibraryAllocator::refusals_on_this_thread();
    const bool walked = walk.walk(m_pages.libraryIndex(page));
    m_lastStopped = walk.stopped();
    // The run goes on past an inline image it could not load for want of memory, and the walk
    // never sees it: one is counted for the page.
    if (inlineSink && inlineTooLarge && refusedSince(walking)) {
        ++*inlineTooLarge;
        m_lastBytesNeeded = LibraryAllocator::refusals_on_this_thread().lastBytes;
    } else if (inlineSink && inlineOutOfMemory && crowdedSince(walking))
        ++*inlineOutOfMemory;
    if (!walked || m_lastStopped)
        return false;
    m_lastError = 0;
    for (const PageImageWalk::Found &found : walk.found()) {
        placements.push_back(found.placement);
        if (!inlineSink || found.placement.object != 0)
            continue;
        if (m_stop && m_stop->stop_requested()) {
            m_lastStopped = true;
            break;
        }
        fz_pixmap *pix = nullptr;
        fz_var(pix);
        const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
        fz_try(m_ctx) {
            pix = fz_get_pixmap_from_image(m_ctx, found.image, nullptr, nullptr, nullptr, nullptr);
        }
        fz_catch(m_ctx) {
            pix = nullptr;
        }
        if (pix)
            pix = fitOrKeepGray(m_ctx, pix, true);
        if (!pix) {
            int *counted = inlineTooLarge && refusedSince(before)      ? inlineTooLarge
                           : inlineOutOfMemory && crowdedSince(before) ? inlineOutOfMemory
                                                                       : inlineFailed;
            if (counted)
                ++*counted;
            continue;
        }
        ExtractedPicture picture;
        picture.kind = ExtractedPicture::Kind::Inline;
        picture.number = page;
        picture.inlineIndex = found.placement.inlineIndex;
        picture.pixmap = pictureView(m_ctx, pix);
        const LibraryObjects release{m_ctx, pix, nullptr};
        (*inlineSink)(picture);
    }
    fz_flush_warnings(m_ctx);
    return true;
}

bool CPDFMgmtcls::page_may_draw_inline_images(int page) {
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return true;
    if (!m_inlineProbe)
        m_inlineProbe = std::make_unique<InlineImageProbe>(m_ctx, m_document);
    return m_inlineProbe->mayDrawInlineImages(m_pages.libraryIndex(page));
}

bool CPDFMgmtcls::image_facts(int num, ImageFacts &facts) {
    if (!m_document || num <= 0)
        return false;
    if (!PageImageWalk::objectFacts(m_ctx, m_document, num, facts))
        return false;
    fitStreamLength(m_ctx, m_document, num);
    return true;
}

bool CPDFMgmtcls::share_document(const CPDFMgmtcls &owner) {
    free_document();
    if (!owner.m_document)
        return false;
    // A thread on the owner's document works with a clone of the owner's context: the two
    // share the cache that holds the document's fonts and images.
    fz_context *clone = LibraryContext::clone(owner.m_ctx);
    if (!clone)
        return false;
    if (m_ctx) {
        fz_flush_warnings(m_ctx);
        fz_drop_context(m_ctx);
    }
    m_ctx = clone;
    fz_set_error_callback(m_ctx, libraryError, nullptr);
    fz_set_warning_callback(m_ctx, noteWarning, &m_warned);
    m_document = pdf_keep_document(m_ctx, owner.m_document);
    m_pages = owner.m_pages;
    // The clone allocates through the owner's allocator; the decoders' shares come from the
    // same budget.
    m_budget = owner.m_budget;
    return true;
}

bool CPDFMgmtcls::record_page(int page, double dpi, PageRecording &recording) {
    drop_recording(recording);
    m_lastError = -1;
    m_lastStopped = false;
    m_lastTooLarge = false;
    m_lastOutOfMemory = false;
    m_lastBytesNeeded = 0;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return false;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    fz_context *ctx = m_ctx;
    pdf_page *loaded = nullptr;
    fz_display_list *list = nullptr;
    fz_matrix ctm = fz_identity;
    fz_irect box = {0, 0, 0, 0};
    fz_var(loaded);
    fz_var(list);
    fz_var(ctm);
    fz_try(ctx) {
        loaded = pdf_load_page(ctx, m_document, m_pages.libraryIndex(page));
        // The library's page space already has the y axis flipped and /Rotate applied, so
        // the scale alone gives the pixels. It goes into the recording, not into its replay,
        // so that every matrix is the one a direct render would use.
        ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
        const fz_rect bounds = fz_transform_rect(pdf_bound_page(ctx, loaded), ctm);
        box = fz_round_rect(bounds);
        list = fz_new_display_list(ctx, bounds);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
        fz_flush_warnings(ctx);
        noteRefusals(before);
        return false;
    }
    // The run decodes JPEG 2000 images as it meets them, and the render the rest. The caller
    // may hold the document's lock here: no waiting for the room.
    const std::uint64_t peak =
        m_budget ? DecoderPeak::ofPage(ctx, m_document, m_pages.libraryIndex(page)) : 0;
    const std::optional<platform::MemoryBudget::Share> decoding = decoderShare(peak, false);
    if (!decoding) {
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
        return false;
    }
    m_lastStopped = runPageInto(
        ctx, loaded, ctm, [&] { return fz_new_list_device(ctx, list); }, m_stop,
        LibraryStop::Target::Records);
    fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
    fz_flush_warnings(ctx);
    if (m_lastStopped) {
        fz_drop_display_list(ctx, list);
        return false;
    }
    recording.decoderPeak = peak;
    // The run went on without what it was refused.
    recording.cut = refusedSince(before) || crowdedSince(before);
    recording.list = list;
    recording.page = page;
    recording.box[0] = box.x0;
    recording.box[1] = box.y0;
    recording.box[2] = box.x1;
    recording.box[3] = box.y1;
    m_lastError = 0;
    return true;
}

bool CPDFMgmtcls::render_recording(PageRecording &recording, const PictureSink &sink) {
    m_lastError = -1;
    m_lastStopped = false;
    m_lastTooLarge = false;
    m_lastOutOfMemory = false;
    m_lastBytesNeeded = 0;
    if (!recording.list)
        return false;
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const std::optional<platform::MemoryBudget::Share> decoding =
        decoderShare(recording.decoderPeak, true);
    if (!decoding) {
        drop_recording(recording);
        return false;
    }
    fz_context *ctx = m_ctx;
    fz_pixmap *pix = nullptr;
    fz_device *dev = nullptr;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        const fz_irect box = {recording.box[0], recording.box[1], recording.box[2],
                              recording.box[3]};
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        // Drawn on white straight away: the page needs no flattening afterwards.
        fz_clear_pixmap_with_value(ctx, pix, 255);
    }
    fz_catch(ctx) {
        drop_recording(recording);
        noteRefusals(before);
        m_lastBytesNeeded = std::uint64_t(std::max(recording.box[2] - recording.box[0], 0)) *
                            std::uint64_t(std::max(recording.box[3] - recording.box[1], 0)) * 4;
        return false;
    }
    LibraryStop guard(m_stop);
    fz_device *stoppable = nullptr;
    fz_var(stoppable);
    fz_try(ctx) {
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        stoppable = guard.wrap(ctx, dev);
        fz_run_display_list(ctx, recording.list, stoppable, fz_identity, fz_infinite_rect,
                            guard.cookie());
        fz_close_device(ctx, stoppable);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, stoppable);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) { /* what was drawn before the fault is kept */
    }
    fz_flush_warnings(ctx);
    const int page = recording.page;
    const bool cut = recording.cut || refusedSince(before) || crowdedSince(before);
    drop_recording(recording);
    m_lastStopped = guard.stopped();
    if (m_lastStopped) {
        // Cut in the middle: not the page.
        fz_drop_pixmap(ctx, pix);
        return false;
    }
    m_lastError = 0;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Page;
    picture.number = page;
    // Drawn without what the memory bound refused.
    picture.partial = cut;
    picture.pixmap = viewOf(ctx, pix);
    const LibraryObjects release{ctx, pix, nullptr};
    return sink(picture);
}

void CPDFMgmtcls::drop_recording(PageRecording &recording) {
    if (recording.list && m_ctx)
        fz_drop_display_list(m_ctx, recording.list);
    recording.list = nullptr;
}

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    return imaging::PngWriter::write(pixmap, output, keep_alpha);
}

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, OutputFile &file, bool keep_alpha) {
    return imaging::PngWriter::write(pixmap, file, keep_alpha).ok() ? 0 : -1;
}

std::int32_t CPDFMgmtcls::write_pam(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    return imaging::PamWriter::write(pixmap, output, keep_alpha);
}

namespace {

fz_pixmap *fitBand(fz_context *ctx, fz_pixmap *pix) {
    return fitOrKeepGray(ctx, pix, true);
}

// What decoding image num whole may take at its peak, about: the decoded samples, the picture
// fitted to the record, and the encoder's copy of it.
std::uint64_t wholeImageBytes(const ImageFacts &facts, bool withAlpha) {
    const std::uint64_t pixels =
        std::uint64_t(std::max(facts.width, 0)) * std::uint64_t(std::max(facts.height, 0));
    const int masks = withAlpha && (facts.softMask != 0 || facts.mask != 0) ? 1 : 0;
    return pixels * static_cast<std::uint64_t>(std::max(facts.components, 1) + 4 + 4 + masks);
}

} // namespace

bool CPDFMgmtcls::image_picture_in_bands(int num, const PictureSink &sink, bool withAlpha,
                                         bool withStored) {
    m_lastError = -1;
    m_lastPartial = false;
    m_lastTooLarge = false;
    m_lastOutOfMemory = false;
    m_lastBytesNeeded = 0;
    if (!m_document)
        return false;
    ImageFacts facts;
    const bool known = image_facts(num, facts);
    const std::uint64_t wholeBytes = known ? wholeImageBytes(facts, withAlpha) : 0;
    // A stored form goes with the whole picture it may fall back to. A small image is decoded
    // whole, for the encoders that take a whole picture at once.
    if (!withStored && (!known || wholeBytes > m_wholeImageLimit)) {
        // The decoder's own memory, held while the bands are read; decodeImage takes its own.
        std::optional<platform::MemoryBudget::Share> decoding =
            decoderShare(m_budget ? DecoderPeak::ofImage(m_ctx, m_document, num) : 0, true);
        if (!decoding)
            return false;
        ImageBands bands(m_ctx, m_document, num, m_warned, fitBand, pictureView);
        switch (bands.open(withAlpha)) {
        case ImageBands::Opened::Failed:
            return false;
        case ImageBands::Opened::NotStreamable:
            decoding.reset();
            break;
        case ImageBands::Opened::Streaming: {
            m_lastError = 0;
            ExtractedPicture picture;
            picture.kind = ExtractedPicture::Kind::Image;
            picture.number = num;
            picture.pixmap = bands.shape();
            picture.bands = &bands;
            fz_buffer *jpeg = nullptr;
            pdf_obj *ref = nullptr;
            fz_var(ref);
            fz_var(jpeg);
            fz_try(m_ctx) {
                ref = pdf_new_indirect(m_ctx, m_document, num, 0);
                jpeg = passableJpeg(m_ctx, ref);
            }
            fz_always(m_ctx) {
                pdf_drop_obj(m_ctx, ref);
            }
            fz_catch(m_ctx) {
                jpeg = nullptr;
            }
            if (jpeg) {
                unsigned char *data = nullptr;
                const size_t size = fz_buffer_storage(m_ctx, jpeg, &data);
                picture.originalJpeg = {data, size};
            }
            const LibraryObjects release{m_ctx, nullptr, jpeg};
            const bool kept = sink(picture);
            m_lastPartial = bands.partial();
            return kept;
        }
        }
    }
    // Held until the picture is written.
    std::optional<platform::MemoryBudget::Share> share;
    if (m_budget && known) {
        m_lastBytesNeeded = wholeBytes;
        share = platform::MemoryBudget::take(m_budget, m_lastBytesNeeded);
        if (!share) {
            m_lastTooLarge = true;
            return false;
        }
    }
    const platform::MemoryBudget::Share::Draw draw(share ? &*share : nullptr);
    return decodeImage(num, sink, true, withAlpha, withStored);
}

std::uint64_t CPDFMgmtcls::image_bytes(int num, bool withAlpha) {
    ImageFacts facts;
    return image_facts(num, facts) ? wholeImageBytes(facts, withAlpha) : 0;
}

std::uint64_t CPDFMgmtcls::page_bytes(int page, double dpi) {
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return 0;
    fz_context *ctx = m_ctx;
    pdf_page *loaded = nullptr;
    std::uint64_t bytes = 0;
    fz_var(loaded);
    fz_var(bytes);
    fz_try(ctx) {
        loaded = pdf_load_page(ctx, m_document, m_pages.libraryIndex(page));
        const fz_matrix ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
        const fz_irect box = fz_round_rect(fz_transform_rect(pdf_bound_page(ctx, loaded), ctm));
        const std::uint64_t w = static_cast<std::uint64_t>(std::max(box.x1 - box.x0, 0));
        const std::uint64_t h = static_cast<std::uint64_t>(std::max(box.y1 - box.y0, 0));
        // The render, its copy laid over white, and the encoder's copy.
        bytes = w * h * 4 * 3;
    }
    fz_always(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(loaded));
    }
    fz_catch(ctx) {
        bytes = 0;
    }
    return bytes;
}

bool CPDFMgmtcls::page_picture_in_bands(int page, const PictureSink &sink, double dpi) {
    m_lastError = -1;
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return false;
    m_lastTooLarge = false;
    m_lastOutOfMemory = false;
    m_lastBytesNeeded = 0;
    m_lastStopped = false;
    // A band is charged to the bound like everything the library holds: under a small bound
    // it takes an eighth of it, so that the recording and the fonts still have room.
    const std::int64_t bandBytes =
        m_budget ? std::clamp<std::int64_t>(static_cast<std::int64_t>(m_budget->total() / 8), 1,
                                            PageBands::kBandBytes)
                 : PageBands::kBandBytes;
    PageBands bands(m_ctx, m_document, m_pages.libraryIndex(page), dpi, m_stop, bandBytes);
    if (!bands.open()) {
        m_lastStopped = bands.stopped();
        return false;
    }
    const std::uint64_t pixels = std::uint64_t(bands.shape().w) * std::uint64_t(bands.shape().h);
    if (pixels > kMaxBandedPixels) {
        // Bands would bound the memory, not the hours such a render takes.
        m_lastTooLarge = true;
        m_lastBytesNeeded = pixels * 4;
        return false;
    }
    m_lastError = 0;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Page;
    picture.number = page;
    picture.pixmap = bands.shape();
    picture.bands = &bands;
    const bool kept = sink(picture);
    m_lastStopped = bands.stopped();
    return kept && !m_lastStopped;
}

} // namespace tt::extraction
