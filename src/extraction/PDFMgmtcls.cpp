#include "extraction/PDFMgmtcls.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}
#include <zlib.h>

#include "extraction/JpegPassThrough.h"
#include "extraction/OutputFile.h"

namespace fs = std::filesystem;

namespace tt::extraction {

namespace {

// The library keeps a little process-wide state (font and codec glue) behind its FREETYPE
// lock; one shared set of locks makes that safe while every pass has its own context.
std::mutex g_libraryLocks[FZ_LOCK_MAX];

void lockLibrary(void *, int lock) {
    g_libraryLocks[lock].lock();
}
void unlockLibrary(void *, int lock) {
    g_libraryLocks[lock].unlock();
}

const fz_locks_context g_locksContext = {nullptr, lockLibrary, unlockLibrary};

// Decoded images are cached by the library; a quarter of its default keeps the memory of
// several parallel passes in bounds while pages and their images still share decodes.
constexpr size_t kStoreSize = FZ_STORE_DEFAULT / 4;

// Trace lines carry the location prefix of the library's error trace.
[[gnu::format(printf, 2, 3)]] void trace(const char *function, const char *format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "+ PDFMgmtcls: %s(): %s\n", function, message);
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

// Fits a decoded pixmap to the picture record: a pixmap with a colour space becomes
// DeviceRGB with an alpha component (n = 4); one without keeps its components. Takes over
// pix; returns the fitted pixmap, or nullptr (pix dropped) when the library failed.
fz_pixmap *fitToRecord(fz_context *ctx, fz_pixmap *pix) {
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

// Loads image object num decoded into a fitted pixmap; when jpeg is given and the image is
// a JPEG that may pass through, also its raw stream (*jpeg, kept). nullptr when the image
// can't be decoded.
fz_pixmap *loadImage(fz_context *ctx, pdf_document *doc, int num, fz_buffer **jpeg) {
    pdf_obj *ref = nullptr;
    fz_image *image = nullptr;
    fz_pixmap *pix = nullptr;
    fz_var(ref);
    fz_var(image);
    fz_var(pix);
    if (jpeg)
        *jpeg = nullptr;
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        image = pdf_load_image(ctx, doc, ref);
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        pdf_drop_obj(ctx, ref);
        return nullptr;
    }
    pix = fitToRecord(ctx, pix);
    if (pix && jpeg) {
        fz_buffer *raw = nullptr;
        fz_var(raw);
        fz_try(ctx) {
            int components = 0, w = 0, h = 0;
            if (dictionaryAllowsJpeg(ctx, ref, &components, &w, &h)) {
                raw = pdf_load_raw_stream(ctx, ref);
                unsigned char *data = nullptr;
                const size_t size = fz_buffer_storage(ctx, raw, &data);
                if (isBaselineJpeg({data, size}, components, w, h)) {
                    *jpeg = raw;
                    raw = nullptr;
                }
            }
        }
        fz_always(ctx) {
            fz_drop_buffer(ctx, raw);
        }
        fz_catch(ctx) { /* no pass-through for this image; the pixels still serve */
        }
    }
    pdf_drop_obj(ctx, ref);
    return pix;
}

// Renders page index (from 0) at one pixel per point onto transparent black. A failure
// while running the page keeps what was drawn; nullptr when the page can't be loaded.
fz_pixmap *renderPixmap(fz_context *ctx, pdf_document *doc, int index) {
    pdf_page *page = nullptr;
    fz_pixmap *pix = nullptr;
    fz_device *dev = nullptr;
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, index);
        // The library's page space already has the y axis flipped and /Rotate applied, so
        // the identity matrix draws at 72 pixels per inch.
        const fz_irect box = fz_round_rect(pdf_bound_page(ctx, page));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        fz_clear_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
        return nullptr;
    }
    fz_try(ctx) {
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        pdf_run_page(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) { /* a broken content stream still shows what came before the fault */
    }
    fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
    return pix;
}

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

CPDFMgmtcls::CPDFMgmtcls() {
    m_ctx = fz_new_context(nullptr, &g_locksContext, kStoreSize);
    if (!m_ctx)
        trace("CPDFMgmtcls::CPDFMgmtcls", "cannot create the library context");
}

CPDFMgmtcls::~CPDFMgmtcls() {
    free_document();
    if (m_ctx) {
        fz_flush_warnings(m_ctx);
        fz_drop_context(m_ctx);
    }
}

void CPDFMgmtcls::free_document() {
    if (m_document) {
        pdf_drop_document(m_ctx, m_document);
        m_document = nullptr;
    }
}

bool CPDFMgmtcls::open_document(const fs::path &pdf, const std::string &password) {
    free_document();
    m_lastError = -1;
    m_needsPassword = false;
    if (!m_ctx)
        return false;
    // Only a regular file: a FIFO or device would block or never end.
    struct stat st {};
    if (::stat(pdf.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        trace("CPDFMgmtcls::open_document", "cannot open file '%s': %s", pdf.c_str(),
              errno ? std::strerror(errno) : "not a regular file");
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
        stream = fz_open_file(ctx, pdf.c_str());
        doc = pdf_open_document_with_stream(ctx, stream);
        // A locked document is no error of the library: it is told apart, not traced.
        locked = pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, "") &&
                 (password.empty() || !pdf_authenticate_password(ctx, doc, password.c_str()));
        if (!locked) {
            // The page tree is walked on demand; the library's cached page map is not kept
            // because 1.21 leaks page objects when it is combined with page loads.
            if (!pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages")))
                fz_throw(ctx, FZ_ERROR_GENERIC, "missing page tree");
            pdf_count_pages(ctx, doc);
            result = 0;
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        result = -1;
    }
    m_document = doc;
    m_lastError = result;
    m_needsPassword = locked;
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
    if (!m_document)
        return 0;
    int count = 0;
    fz_var(count);
    fz_try(m_ctx) {
        count = pdf_count_pages(m_ctx, m_document);
    }
    fz_catch(m_ctx) {
        count = 0;
    }
    return count;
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
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) {
        image = false;
    }
    return image;
}

bool CPDFMgmtcls::decodeImage(int num, const PictureSink &sink, bool withJpeg) {
    m_lastError = -1;
    if (!m_document)
        return false;
    fz_buffer *jpeg = nullptr;
    fz_pixmap *pix = loadImage(m_ctx, m_document, num, withJpeg ? &jpeg : nullptr);
    if (!pix)
        return false;
    m_lastError = 0;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Image;
    picture.number = num;
    picture.pixmap = viewOf(m_ctx, pix);
    if (jpeg) {
        unsigned char *data = nullptr;
        const size_t size = fz_buffer_storage(m_ctx, jpeg, &data);
        picture.originalJpeg = {data, size};
    }
    // The sink may throw; the pixmap and buffer go back to the library either way.
    const LibraryObjects release{m_ctx, pix, jpeg};
    return sink(picture);
}

bool CPDFMgmtcls::renderPage(int page, const PictureSink &sink) {
    m_lastError = -1;
    if (!m_document || page < 1)
        return false;
    fz_pixmap *pix = renderPixmap(m_ctx, m_document, page - 1);
    // Repeated warnings of this page are printed now, not mixed into the next one.
    fz_flush_warnings(m_ctx);
    if (!pix)
        return false;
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
            std::printf("extracting image img-%04d.%s\n", num, pam ? "pam" : "png");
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

bool CPDFMgmtcls::image_picture(int num, const PictureSink &sink) {
    return decodeImage(num, sink, true);
}

bool CPDFMgmtcls::page_picture(int page, const PictureSink &sink) {
    return renderPage(page, sink);
}

namespace {

void putBigEndian(std::uint8_t *out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

void writeChunk(OutputFile &file, const char type[4], const std::uint8_t *data, std::size_t size) {
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (size) // a null buffer would restart the CRC
        crc = crc32_z(crc, data, size);
    std::uint8_t tail[4];
    putBigEndian(tail, static_cast<std::uint32_t>(crc));
    file.write(head, sizeof head);
    if (size)
        file.write(data, size);
    file.write(tail, sizeof tail);
}

// dst[i] = src[i] - src[i - step] for step <= i < count, sixteen bytes at a time.
void subtractLeft(std::uint8_t *dst, const std::uint8_t *src, std::size_t step, std::size_t count) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    std::size_t i = step;
    for (; i + 16 <= count; i += 16) {
        Bytes16 here, left;
        std::memcpy(&here, src + i, 16);
        std::memcpy(&left, src + i - step, 16);
        const Bytes16 difference = here - left;
        std::memcpy(dst + i, &difference, 16);
    }
    for (; i < count; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] - src[i - step]);
}

// A buffer kept by its thread between pictures; one beyond kKeep bytes is given back after
// use, so a single huge picture does not pin its memory for the rest of the run.
class ScratchBuffer {
public:
    static constexpr std::size_t kKeep = std::size_t{64} << 20;
    struct Release {
        ScratchBuffer &buffer;
        ~Release() {
            if (buffer.m_size > kKeep)
                buffer.reset();
        }
    };
    ~ScratchBuffer() { reset(); }
    // At least size bytes, uninitialised; nullptr when they can't be had.
    std::uint8_t *get(std::size_t size) {
        if (size > m_size) {
            reset();
            m_data = static_cast<std::uint8_t *>(std::malloc(size));
            m_size = m_data ? size : 0;
        }
        return m_data;
    }
    void reset() {
        std::free(m_data);
        m_data = nullptr;
        m_size = 0;
    }

private:
    std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    OutputFile file = OutputFile::replacing(output);
    if (!file.good())
        return -1; // a file that can't be created fails without a trace line
    if (write_png(pixmap, file, keep_alpha) != 0 && file.good())
        return -1; // refused, already traced
    if (!file.commit().ok()) {
        trace("CPDFMgmtcls::write_png", "cannot write file '%s': %s", output.c_str(),
              std::strerror(file.status().error));
        return -1;
    }
    return 0;
}

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, OutputFile &file, bool keep_alpha) {
    const int n = pixmap.n;
    if (n != 1 && n != 2 && n != 4) {
        trace("CPDFMgmtcls::write_png", "pixmap must be grayscale or rgb to write as png");
        return -1;
    }
    if (pixmap.w <= 0 || pixmap.h <= 0 || !pixmap.samples) {
        // A PNG must have at least one pixel; an empty file would pass for a picture.
        trace("CPDFMgmtcls::write_png", "cannot write an empty image as png");
        return -1;
    }
    const int dn = (!keep_alpha && n > 1) ? n - 1 : n;
    static constexpr std::uint8_t kColorType[5] = {0, 0, 4, 2, 6};
    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::size_t h = static_cast<std::size_t>(pixmap.h);
    const std::size_t rowBytes = w * dn + 1;
    const std::size_t usize = rowBytes * h;
    // The compressed buffer is zlib's worst case for the whole filtered image.
    std::size_t zsize = usize + usize / 4096 + usize / 16384 + usize / 33554432 + 13;
    // compressBound covers zlib's own worst case when it exceeds the classic estimate.
    zsize = std::max<std::size_t>(zsize, compressBound(usize));

    // The rows are filtered a few at a time into a small buffer and fed to one zlib stream
    // with compress()'s parameters (level 6, 15-bit window, memory level 8, default
    // strategy): the output is byte for byte what compress() makes of the whole filtered
    // image, without holding it. Both buffers stay with the thread for the next picture.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (std::size_t{1} << 16) / rowBytes);
    thread_local ScratchBuffer filteredBuffer, compressedBuffer;
    const ScratchBuffer::Release releaseFiltered{filteredBuffer},
        releaseCompressed{compressedBuffer};
    std::uint8_t *udata = filteredBuffer.get(rowsPerChunk * rowBytes);
    std::uint8_t *zdata = compressedBuffer.get(zsize);
    if (!udata || !zdata)
        return -1;

    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        trace("CPDFMgmtcls::write_png", "cannot compress image data");
        return -1;
    }
    zs.next_out = zdata;
    std::size_t outLeft = zsize;
    int status = Z_OK;
    const std::int64_t stride = pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(w) * n;
    for (std::size_t first = 0; first < h && status == Z_OK; first += rowsPerChunk) {
        const std::size_t rows = std::min(rowsPerChunk, h - first);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t *src =
                pixmap.samples + static_cast<std::int64_t>(first + r) * stride;
            std::uint8_t *dst = udata + r * rowBytes;
            *dst++ = 1; // Sub filter
            for (int k = 0; k < dn; ++k)
                dst[k] = src[k];
            if (dn == n) {
                // Packed rows: the left neighbour of every byte is dn bytes back.
                subtractLeft(dst, src, static_cast<std::size_t>(dn), w * dn);
            } else {
                for (std::size_t x = 1; x < w; ++x) {
                    const std::uint8_t *s = src + x * n;
                    std::uint8_t *d = dst + x * dn;
                    for (int k = 0; k < dn; ++k)
                        d[k] = static_cast<std::uint8_t>(s[k] - s[k - n]);
                }
            }
        }
        const bool last = first + rows == h;
        zs.next_in = udata;
        std::size_t inLeft = rows * rowBytes;
        // zlib counts in 32-bit units: feed and drain in slices it can take.
        constexpr std::size_t kSlice = std::size_t{1} << 30;
        do {
            const std::size_t in = std::min(inLeft, kSlice);
            const std::size_t out = std::min(outLeft, kSlice);
            zs.avail_in = static_cast<uInt>(in);
            zs.avail_out = static_cast<uInt>(out);
            status = deflate(&zs, (last && in == inLeft) ? Z_FINISH : Z_NO_FLUSH);
            inLeft -= in - zs.avail_in;
            outLeft -= out - zs.avail_out;
        } while (status == Z_OK && (inLeft > 0 || (last && outLeft > 0)));
    }
    const std::size_t zlen = zsize - outLeft;
    deflateEnd(&zs);
    if (status != Z_STREAM_END) {
        trace("CPDFMgmtcls::write_png", "cannot compress image data");
        return -1;
    }
    if (!file.good())
        return -1;
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t ihdr[13];
    putBigEndian(ihdr, static_cast<std::uint32_t>(pixmap.w));
    putBigEndian(ihdr + 4, static_cast<std::uint32_t>(pixmap.h));
    ihdr[8] = 8;
    ihdr[9] = kColorType[dn];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    file.write(kSignature, sizeof kSignature);
    writeChunk(file, "IHDR", ihdr, sizeof ihdr);
    writeChunk(file, "IDAT", zdata, zlen);
    writeChunk(file, "IEND", nullptr, 0);
    return file.good() ? 0 : -1;
}

std::int32_t CPDFMgmtcls::write_pam(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    const int n = pixmap.n;
    const int dn = (!keep_alpha && n > 1) ? n - 1 : n;
    OutputFile file = OutputFile::replacing(output);
    if (!file.good()) {
        trace("CPDFMgmtcls::write_pam", "cannot open file '%s': %s", output.c_str(),
              std::strerror(file.status().error));
        return -1;
    }
    char header[512];
    int length =
        std::snprintf(header, sizeof header, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\n",
                      pixmap.w, pixmap.h, dn);
    file.write(header, static_cast<std::size_t>(length));
    if (!pixmap.colorspace.empty()) {
        length =
            std::snprintf(header, sizeof header, "# COLORSPACE %s\n", pixmap.colorspace.c_str());
        file.write(header, static_cast<std::size_t>(std::min<int>(length, sizeof header - 1)));
    }
    const char *tupleType = nullptr;
    if (dn == 1)
        tupleType = "TUPLTYPE GRAYSCALE\n";
    else if (dn == 2 && n == 2)
        tupleType = "TUPLTYPE GRAYSCALE_ALPHA\n";
    else if (dn == 3 && n == 4)
        tupleType = "TUPLTYPE RGB\n";
    else if (dn == 4 && n == 4)
        tupleType = "TUPLTYPE RGB_ALPHA\n";
    if (tupleType)
        file.write(tupleType, std::strlen(tupleType));
    file.write("ENDHDR\n", 7);

    const std::int64_t stride =
        pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(pixmap.w) * n;
    for (int y = 0; y < pixmap.h && pixmap.samples; ++y) {
        const std::uint8_t *row = pixmap.samples + static_cast<std::int64_t>(y) * stride;
        if (dn == n) {
            file.write(row, static_cast<std::size_t>(pixmap.w) * n);
            continue;
        }
        for (int x = 0; x < pixmap.w; ++x)
            file.write(row + static_cast<std::size_t>(x) * n, static_cast<std::size_t>(dn));
    }
    if (!file.commit().ok()) {
        trace("CPDFMgmtcls::write_pam", "cannot write file '%s': %s", output.c_str(),
              std::strerror(file.status().error));
        return -1;
    }
    return 0;
}

} // namespace tt::extraction
