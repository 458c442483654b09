// The original format: each image in the form the PDF stores it where a standard file holds
// that form and shows what the PDF shows, PNG otherwise. Real PDFs built in code, the real
// engine, real files on disk; stored forms are checked byte for byte against the stream and
// decoded again by the PDF library's own readers.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <functional>

#include <mupdf/fitz.h>
#include <openjpeg.h>

#include "SaveTestSupport.h"
#include "imaging/FaxTiff.h"
#include "platform/RunControl.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace tt::save {
namespace {

using imaging::OutputFormat;
using test::PdfBuilder;
using test::PdfImageParams;

constexpr int kW = 24;
constexpr int kH = 16;

// A library context for the tests' own encoding and decoding.
struct Library {
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Library() { fz_register_document_handlers(ctx); }
    ~Library() { fz_drop_context(ctx); }
};

std::string toString(fz_context *ctx, fz_buffer *buffer) {
    unsigned char *data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    return std::string(reinterpret_cast<const char *>(data), size);
}

// A 1-bit picture with black and white areas that no flip or negative leaves unchanged:
// packed rows, a set bit for each black pixel of the letter-like shape.
std::string faxBits() {
    std::string bits(static_cast<std::size_t>((kW + 7) / 8 * kH), '\0');
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((x < 4) || (y < 3 && x < 18) || (x > y && x < y + 3))
                bits[static_cast<std::size_t>(y * ((kW + 7) / 8) + x / 8)] |=
                    static_cast<char>(0x80 >> (x % 8));
    return bits;
}

// Group 4 fax data of faxBits(), made with the PDF library's own coder.
std::string faxG4() {
    Library lib;
    const std::string bits = faxBits();
    fz_buffer *buffer = fz_compress_ccitt_fax_g4(
        lib.ctx, reinterpret_cast<const unsigned char *>(bits.data()), kW, kH);
    std::string data = toString(lib.ctx, buffer);
    fz_drop_buffer(lib.ctx, buffer);
    return data;
}

// Gray pixels of an image file decoded by the PDF library's readers (TIFF, JPEG 2000).
QImage decodeWithLibrary(const std::filesystem::path &file) {
    Library lib;
    QImage result;
    fz_buffer *buffer = nullptr;
    fz_image *image = nullptr;
    fz_pixmap *pix = nullptr;
    fz_try(lib.ctx) {
        buffer = fz_read_file(lib.ctx, file.c_str());
        image = fz_new_image_from_buffer(lib.ctx, buffer);
        pix = fz_get_pixmap_from_image(lib.ctx, image, nullptr, nullptr, nullptr, nullptr);
        fz_pixmap *rgb = fz_convert_pixmap(lib.ctx, pix, fz_device_rgb(lib.ctx), nullptr, nullptr,
                                           fz_default_color_params, 0);
        fz_drop_pixmap(lib.ctx, pix);
        pix = rgb;
        QImage view(fz_pixmap_samples(lib.ctx, pix), fz_pixmap_width(lib.ctx, pix),
                    fz_pixmap_height(lib.ctx, pix),
                    static_cast<qsizetype>(fz_pixmap_stride(lib.ctx, pix)), QImage::Format_RGB888);
        result = view.copy();
    }
    fz_always(lib.ctx) {
        fz_drop_pixmap(lib.ctx, pix);
        fz_drop_image(lib.ctx, image);
        fz_drop_buffer(lib.ctx, buffer);
    }
    fz_catch(lib.ctx) {
        result = QImage();
    }
    return result;
}

// JPEG 2000 data of an RGB gradient, lossless: a JP2 file with its boxes, or a bare codestream.
std::string encodeJpeg2000(bool boxed, bool withAlpha = false) {
    const std::string pixels = PdfBuilder::gradient(kW, kH, 3);
    const int components = withAlpha ? 4 : 3;
    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (auto &p : parameters) {
        p.dx = p.dy = 1;
        p.w = kW;
        p.h = kH;
        p.prec = 8;
    }
    opj_image_t *image = opj_image_create(components, parameters, OPJ_CLRSPC_SRGB);
    image->x1 = kW;
    image->y1 = kH;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kW * kH; ++i)
            image->comps[c].data[i] = static_cast<unsigned char>(pixels[3 * i + c]);
    if (withAlpha) {
        image->comps[3].alpha = 1;
        for (int i = 0; i < kW * kH; ++i)
            image->comps[3].data[i] = i % kW * 255 / (kW - 1);
    }
    opj_cparameters_t options;
    opj_set_default_encoder_parameters(&options);
    options.tcp_numlayers = 1;
    options.tcp_rates[0] = 0; // lossless
    options.cp_disto_alloc = 1;
    options.numresolution = 3;
    opj_codec_t *codec = opj_create_compress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &options, image);

    // A file in memory: the JP2 writer goes back to fill in its header.
    struct Memory {
        std::string data;
        std::size_t pos = 0;
    } memory;
    opj_stream_t *stream = opj_stream_default_create(OPJ_FALSE);
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_write_function(stream, [](void *data, OPJ_SIZE_T size, void *user) {
        auto *m = static_cast<Memory *>(user);
        if (m->data.size() < m->pos + size)
            m->data.resize(m->pos + size);
        m->data.replace(m->pos, size, static_cast<const char *>(data), size);
        m->pos += size;
        return size;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T skip, void *user) -> OPJ_OFF_T {
        auto *m = static_cast<Memory *>(user);
        m->pos += static_cast<std::size_t>(skip);
        if (m->data.size() < m->pos)
            m->data.resize(m->pos);
        return skip;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T to, void *user) -> OPJ_BOOL {
        auto *m = static_cast<Memory *>(user);
        m->pos = static_cast<std::size_t>(to);
        if (m->data.size() < m->pos)
            m->data.resize(m->pos);
        return OPJ_TRUE;
    });
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? memory.data : std::string();
}

void putBig32(std::string &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// A JBIG2 segment of page 1 (or of no page, for a global one), without referred segments.
std::string jbig2Segment(std::uint32_t number, int type, bool global, const std::string &data) {
    std::string segment;
    putBig32(segment, number);
    segment += static_cast<char>(type);
    segment += '\0';                 // refers to no segment
    segment += global ? '\0' : '\1'; // page association
    putBig32(segment, static_cast<std::uint32_t>(data.size()));
    return segment + data;
}

// An embedded JBIG2 stream of faxBits(): a page, and on it one generic region coded with MMR,
// which is Group 4 fax coding.
std::string jbig2Page() {
    std::string page;
    putBig32(page, kW);
    putBig32(page, kH);
    putBig32(page, 0); // resolution unknown
    putBig32(page, 0);
    page += std::string(3, '\0'); // page flags, no striping
    std::string region;
    putBig32(region, kW);
    putBig32(region, kH);
    putBig32(region, 0); // at 0, 0
    putBig32(region, 0);
    region += '\0'; // combined by OR
    region += '\1'; // MMR
    region += faxG4();
    return jbig2Segment(1, 48, false, page) + jbig2Segment(2, 38, false, region) +
           jbig2Segment(3, 49, false, "");
}

// Global segments: one comment, which every decoder may skip.
std::string jbig2Globals() {
    std::string comment;
    putBig32(comment, 0x20000000); // an ASCII comment, not needed to decode
    comment += std::string("Title\0Test\0\0", 12);
    return jbig2Segment(0, 62, true, comment);
}

// How a case's file is checked.
enum class Check {
    SameBytes,       // the file is the stored stream, byte for byte
    SamePixels,      // the file shows exactly what the PNG of the same image shows
    LibrarySameBytes // both: same bytes, and the library's reader shows the PNG's pixels
};

// What a case stores in the PDF, as the files should hold it.
struct Stored {
    std::string bytes;
    std::string globals; // a JBIG2 image's global segments
};

struct Case {
    const char *name;
    std::function<int(PdfBuilder &, Stored &stored)> add;
    const char *extension;
    Check check;
    bool alpha = false; // masks become the images' transparency
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

PdfImageParams faxSpec(const std::string &parms, const std::string &decode = {}) {
    return {.width = kW,
            .height = kH,
            .colorSpace = "/DeviceGray",
            .bitsPerComponent = 1,
            .samples = faxG4(),
            .filter = PdfImageParams::Filter::None,
            .decode = decode,
            .extraEntries = "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
                            std::to_string(kW) + " /Rows " + std::to_string(kH) + parms + " >>"};
}

const Case kCases[] = {
    {"RgbJpeg",
     [](PdfBuilder &pdf, Stored &stored) {
         stored.bytes = PdfBuilder::encodeJpeg(kW, kH, 3, PdfBuilder::gradient(kW, kH, 3));
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .samples = stored.bytes,
                              .filter = PdfImageParams::Filter::DCT});
     },
     "jpg", Check::SameBytes},
    {"ProgressiveGrayJpeg",
     [](PdfBuilder &pdf, Stored &stored) {
         stored.bytes = PdfBuilder::encodeJpeg(kW, kH, 1, PdfBuilder::gradient(kW, kH, 1), true);
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .colorSpace = "/DeviceGray",
                              .samples = stored.bytes,
                              .filter = PdfImageParams::Filter::DCT});
     },
     "jpg", Check::SameBytes},
    {"JpegUnderFlate",
     [](PdfBuilder &pdf, Stored &stored) {
         stored.bytes = PdfBuilder::encodeJpeg(kW, kH, 3, PdfBuilder::gradient(kW, kH, 3));
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .samples = PdfBuilder::deflate(stored.bytes),
                              .filter = PdfImageParams::Filter::None,
                              .extraEntries = "/Filter [/FlateDecode /DCTDecode]"});
     },
     "jpg", Check::SameBytes},
    // A viewer would show the stored JPEG in negative.
    {"CmykJpegWithInvertingDecode",
     [](PdfBuilder &pdf, Stored &) {
         return pdf.addImage(
             {.width = kW,
              .height = kH,
              .colorSpace = "/DeviceCMYK",
              .samples = PdfBuilder::encodeJpeg(kW, kH, 4, PdfBuilder::gradient(kW, kH, 4)),
              .filter = PdfImageParams::Filter::DCT,
              .decode = "[1 0 1 0 1 0 1 0]"});
     },
     "png", Check::SamePixels},
    // The stored JPEG holds indices, not colours.
    {"IndexedJpeg",
     [](PdfBuilder &pdf, Stored &) {
         std::string palette;
         for (int i = 255; i >= 0; --i)
             palette += {static_cast<char>(i), static_cast<char>(255 - i), '\x40'};
         const int lookup = pdf.addStream("", palette);
         return pdf.addImage(
             {.width = kW,
              .height = kH,
              .colorSpace = "[/Indexed /DeviceRGB 255 " + std::to_string(lookup) + " 0 R]",
              .samples = PdfBuilder::encodeJpeg(kW, kH, 1, PdfBuilder::gradient(kW, kH, 1)),
              .filter = PdfImageParams::Filter::DCT});
     },
     "png", Check::SamePixels},
    // JPEG has no alpha: the mask made transparency needs PNG.
    {"JpegWithSoftMaskAsAlpha",
     [](PdfBuilder &pdf, Stored &) {
         const int mask = pdf.addGrayImage(kW, kH, PdfBuilder::gradient(kW, kH, 1));
         return pdf.addImage(
             {.width = kW,
              .height = kH,
              .samples = PdfBuilder::encodeJpeg(kW, kH, 3, PdfBuilder::gradient(kW, kH, 3)),
              .filter = PdfImageParams::Filter::DCT,
              .softMask = mask});
     },
     "png", Check::SamePixels, true},
    {"Jp2File",
     [](PdfBuilder &pdf, Stored &stored) {
         stored.bytes = encodeJpeg2000(true);
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .colorSpace = {},
                              .samples = stored.bytes,
                              .filter = PdfImageParams::Filter::None,
                              .extraEntries = "/Filter /JPXDecode"});
     },
     "jp2", Check::LibrarySameBytes},
    {"BareCodestreamInRgb",
     [](PdfBuilder &pdf, Stored &stored) {
         stored.bytes = encodeJpeg2000(false);
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .samples = stored.bytes,
                              .filter = PdfImageParams::Filter::None,
                              .extraEntries = "/Filter /JPXDecode"});
     },
     "j2k", Check::SameBytes},
    // The PDF leaves the alpha channel unused; a viewer would apply it.
    {"Jp2WithUnusedAlphaChannel",
     [](PdfBuilder &pdf, Stored &) {
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .samples = encodeJpeg2000(true, true),
                              .filter = PdfImageParams::Filter::None,
                              .extraEntries = "/Filter /JPXDecode"});
     },
     "png", Check::SamePixels},
    {"Jp2WithDecode",
     [](PdfBuilder &pdf, Stored &) {
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .samples = encodeJpeg2000(true),
                              .filter = PdfImageParams::Filter::None,
                              .decode = "[1 0 1 0 1 0]",
                              .extraEntries = "/Filter /JPXDecode"});
     },
     "png", Check::SamePixels},
    {"FaxGroup4", [](PdfBuilder &pdf, Stored &) { return pdf.addImage(faxSpec("")); }, "tif",
     Check::SamePixels},
    {"FaxBlackIs1",
     [](PdfBuilder &pdf, Stored &) { return pdf.addImage(faxSpec(" /BlackIs1 true")); }, "tif",
     Check::SamePixels},
    {"FaxBlackIs1InvertedBack",
     [](PdfBuilder &pdf, Stored &) { return pdf.addImage(faxSpec(" /BlackIs1 true", "[1 0]")); },
     "tif", Check::SamePixels},
    {"Jbig2WithGlobals",
     [](PdfBuilder &pdf, Stored &stored) {
         stored.bytes = jbig2Page();
         stored.globals = jbig2Globals();
         const int globals = pdf.addStream("", stored.globals);
         return pdf.addImage(
             {.width = kW,
              .height = kH,
              .colorSpace = "/DeviceGray",
              .bitsPerComponent = 1,
              .samples = stored.bytes,
              .filter = PdfImageParams::Filter::None,
              .extraEntries = "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " +
                              std::to_string(globals) + " 0 R >>"});
     },
     "jb2e", Check::SameBytes},
    // A viewer would show the stored stream in negative.
    {"Jbig2WithInvertingDecode",
     [](PdfBuilder &pdf, Stored &) {
         return pdf.addImage({.width = kW,
                              .height = kH,
                              .colorSpace = "/DeviceGray",
                              .bitsPerComponent = 1,
                              .samples = jbig2Page(),
                              .filter = PdfImageParams::Filter::None,
                              .decode = "[1 0]",
                              .extraEntries = "/Filter /JBIG2Decode"});
     },
     "png", Check::SamePixels},
    {"FlateRgb",
     [](PdfBuilder &pdf, Stored &) {
         return pdf.addRgbImage(kW, kH, PdfBuilder::gradient(kW, kH, 3));
     },
     "png", Check::SamePixels},
};

class OriginalForm : public ::testing::TestWithParam<Case> {
protected:
    // Saves the images of pdf in format into a folder of its own.
    std::filesystem::path save(const std::filesystem::path &pdf, OutputFormat format,
                               const char *folder, bool alpha) {
        std::filesystem::create_directories(dir / folder);
        SaveJob job;
        job.pdfs = {pdf};
        job.destination = dir / folder;
        job.format = format;
        job.selection = PictureSelection::Images;
        job.alpha = alpha;
        const SaveResult result = SaveRun(job, source, control).run();
        EXPECT_EQ(result.status, SaveResult::Status::Completed) << result.message;
        return dir / folder;
    }

    test::TempDir dir{"tt-original-form"};
    EnginePictureSource source;
    platform::RunControl control;
};

std::string imageName(int object, const std::string &extension) {
    char name[48];
    std::snprintf(name, sizeof name, "doc-image-%04d.%s", object, extension.c_str());
    return name;
}

QImage asArgb(const QImage &image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST_P(OriginalForm, ImageIsWrittenInItsStoredFormOrAsWhatThePdfShows) {
    const Case &c = GetParam();
    PdfBuilder pdf;
    Stored stored;
    const int object = c.add(pdf, stored);
    pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, kW, kH), {.xobjects = {{"Im1", object}}});
    pdf.write(dir / "doc.pdf");
    const auto original = save(dir / "doc.pdf", OutputFormat::Original, "original", c.alpha);
    const auto png = save(dir / "doc.pdf", OutputFormat::Png, "png", c.alpha);

    std::vector<std::string> expected{imageName(object, c.extension)};
    if (!stored.globals.empty())
        expected.push_back(imageName(object, "jb2g"));
    ASSERT_EQ(test::folderEntries(original), expected);
    if (!stored.globals.empty()) {
        EXPECT_EQ(test::readFile(original / imageName(object, "jb2g")), stored.globals);
    }
    const auto file = original / imageName(object, c.extension);
    const QImage shown =
        asArgb(QImage(QString::fromStdString((png / imageName(object, "png")).string())));
    ASSERT_FALSE(shown.isNull());
    switch (c.check) {
    case Check::SameBytes:
        ASSERT_FALSE(stored.bytes.empty());
        EXPECT_EQ(test::readFile(file), stored.bytes);
        // The fixture is a picture the PDF shows, not one the engine gave up on.
        EXPECT_NE(shown.pixel(0, 0), shown.pixel(kW - 1, kH - 1));
        break;
    case Check::LibrarySameBytes:
        ASSERT_FALSE(stored.bytes.empty());
        EXPECT_EQ(test::readFile(file), stored.bytes);
        EXPECT_EQ(asArgb(decodeWithLibrary(file)), shown);
        break;
    case Check::SamePixels: {
        const bool tiff = std::string(c.extension) == "tif";
        const QImage decoded =
            tiff ? decodeWithLibrary(file) : asArgb(QImage(QString::fromStdString(file.string())));
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(asArgb(decoded), shown);
        // A picture of one colour would hide a negative.
        EXPECT_NE(shown.pixel(0, 0), shown.pixel(kW - 1, kH - 1));
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, OriginalForm, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tt::save
