#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tt::test {

// An image XObject.
struct PdfImageParams {
    int width = 1;
    int height = 1;
    // Any PDF object text: "/DeviceRGB", "[/Indexed /DeviceRGB 1 7 0 R]", ...; empty for
    // none (a stencil mask).
    std::string colorSpace = "/DeviceRGB";
    int bitsPerComponent = 8;
    // Unfiltered samples, rows packed as PDF wants them (each row starts on a byte);
    // for Filter::DCT the JPEG stream itself.
    std::string samples;
    enum class Filter { None, Flate, DCT } filter = Filter::Flate;
    bool imageMask = false;
    int softMask = 0;         // object number of the /SMask image, 0 for none
    int mask = 0;             // object number of a stencil /Mask image, 0 for none
    std::string decode;       // e.g. "[1 0]"; empty for none
    std::string extraEntries; // further dictionary entries, as PDF text
};

// A page of the page tree.
struct PdfPageOptions {
    double width = 200;
    double height = 200;
    int rotate = 0;
    // Resource name (without the slash) to object number of an image or form XObject.
    std::map<std::string, int> xobjects;
    // Adds the font /F1 (Helvetica), for content that shows text.
    bool font = false;
    // Flate-compresses the content stream.
    bool compress = true;
    // Further entries of the page's resource dictionary, as PDF text ("/Pattern << ... >>").
    std::string resources;
};

// Builds small PDF files in code, so that every fixture of a test is visible in the test.
//
// Objects 1 and 2 are always the catalog and the page tree; everything added gets the next
// object number, in order of the calls. Object bodies are PDF text as it goes between
// "N 0 obj" and "endobj"; stream data is given unfiltered and compressed on request.
//
//     PdfBuilder pdf;
//     int im = pdf.addRgbImage(2, 2, PdfBuilder::gradient(2, 2, 3));
//     pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 10, 10, 80, 80) +
//                 PdfBuilder::drawImage("Im1", 20, 20, 50, 50),
//                 {.xobjects = {{"Im1", im}}});
//     pdf.write(dir / "two-pictures.pdf");
//
// Encrypted files (encrypt()) encrypt every stream with the standard security handler
// (RC4, 40-bit key); strings inside dictionaries are left as they are, so fixtures for
// encrypted files keep their data in streams.
class PdfBuilder {
public:
    using ImageParams = PdfImageParams;
    using PageOptions = PdfPageOptions;

    enum class XrefDamage {
        None,
        BadOffsets, // every offset of the table points a few bytes off
        NoXref,     // neither table nor trailer: the reader must rebuild both
    };

    PdfBuilder();

    // Objects.
    int reserveObject();
    int addObject(const std::string &body);
    void setObject(int num, const std::string &body);
    // entries: dictionary entries without "<<", ">>" and /Length.
    int addStream(const std::string &entries, const std::string &data);
    int addFlateStream(const std::string &entries, const std::string &data);
    void setStream(int num, const std::string &entries, const std::string &data);
    int objectCount() const { return static_cast<int>(m_objects.size()); }

    // Images.
    int addImage(const ImageParams &params);
    int addGrayImage(int width, int height, const std::string &samples);
    int addRgbImage(int width, int height, const std::string &samples);
    int addCmykImage(int width, int height, const std::string &samples);
    // palette: RGB triples (the lookup goes into a stream); indices: one byte per pixel.
    int addIndexedImage(int width, int height, const std::string &palette,
                        const std::string &indices);
    // bits: 1 bit per pixel, rows padded to whole bytes; 0 paints, 1 leaves unpainted.
    int addStencilMask(int width, int height, const std::string &bits);
    // An RGB image with a gray soft mask of the same size.
    int addRgbImageWithSoftMask(int width, int height, const std::string &rgb,
                                const std::string &alpha);
    // A JPEG-coded image (1 component DeviceGray, 3 DeviceRGB, 4 DeviceCMYK).
    int addJpegImage(int width, int height, int components, const std::string &pixels,
                     bool progressive = false);
    // A form XObject with the given content and XObject resources.
    int addForm(const std::string &content, const std::map<std::string, int> &xobjects = {},
                double width = 100, double height = 100);

    // Pages, in page order.
    int addPage(const std::string &content, const PageOptions &options = {});
    int pageCount() const { return static_cast<int>(m_pages.size()); }

    // The whole file.
    void encrypt(const std::string &userPassword, const std::string &ownerPassword = "owner");
    void damageXref(XrefDamage damage) { m_damage = damage; }
    // Without the page tree: the catalog's /Pages entry is left out.
    void omitPageTree() { m_omitPageTree = true; }
    // Further entries of the catalog, as PDF text ("/OutputIntents [...]").
    void setCatalogEntries(const std::string &entries) { m_catalogEntries = entries; }
    std::string build() const;
    void write(const std::filesystem::path &path) const;

    // Content-stream helpers.
    static std::string fillRect(double r, double g, double b, double x, double y, double w,
                                double h);
    static std::string drawImage(const std::string &name, double x, double y, double w, double h);
    static std::string showText(double x, double y, double size, const std::string &text);
    // An inline image (BI ... ID ... EI); colorSpace in its short form: "/G", "/RGB", "/CMYK".
    static std::string inlineImage(int width, int height, const std::string &colorSpace,
                                   const std::string &samples, double x, double y, double w,
                                   double h);

    // Pixel helpers: a smooth pattern of width x height pixels of the given components, and
    // one flat colour.
    static std::string gradient(int width, int height, int components);
    // Ramps over a checkerboard of 8-pixel squares, different for every seed: pictures that
    // compress about as well as real ones, and no two alike.
    static std::string pattern(int width, int height, int components, int seed);
    static std::string solid(int width, int height, const std::string &pixel);
    // Encodes 8-bit pixels as a JPEG stream.
    static std::string encodeJpeg(int width, int height, int components, const std::string &pixels,
                                  bool progressive = false, int quality = 90);
    static std::string deflate(const std::string &data);
    // A zlib stream whose data breaks off after kept (at most 65535 bytes): one stored block
    // holding it, then a block of the reserved type, which inflate refuses, and a few bytes
    // more, as a flipped byte in the middle of real data leaves them.
    static std::string deflateBreakingOff(const std::string &kept);
    // The zlib stream of size zero bytes, made in small steps: a gigabyte of zeros costs its
    // maker no gigabyte of memory.
    static std::string deflateZeros(std::uint64_t size);

private:
    struct Object {
        std::string body; // the whole body, or the stream's dictionary entries
        std::string data; // stream data, as written (already filtered)
        bool stream = false;
    };

    std::vector<Object> m_objects; // index = object number - 1
    std::vector<int> m_pages;
    XrefDamage m_damage = XrefDamage::None;
    bool m_omitPageTree = false;
    std::string m_catalogEntries;
    bool m_encrypted = false;
    std::string m_userPassword;
    std::string m_ownerPassword;
};

} // namespace tt::test
