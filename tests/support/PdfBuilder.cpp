/*
 * Collects PDF objects in memory and turns them into a complete file. The add functions append to
 * one list whose position gives the object number, and they return that number for later objects
 * to refer to. build() works on a copy of the list, fills in the catalog and the page tree,
 * encrypts streams if asked and writes the cross-reference table from the offsets it noted. The
 * static helpers make content operators, pixels and compressed data to feed into it.
 */
#include "support/PdfBuilder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace tt::test {

namespace {

// MD5 (RFC 1321), for the keys of the standard security handler.
std::array<std::uint8_t, 16> md5(const std::string &message) {
    static constexpr std::uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    // Pads to a multiple of 64 bytes: one byte 0x80, zeros up to 56 modulo 64, then eight bytes of
    // length. A 32-byte password fits one block (33 bytes, 23 zeros, 8 of length), while a 56-byte
    // message needs two.
    std::string padded = message;
    padded += '\x80';
    while (padded.size() % 64 != 56)
        padded += '\0';
    // The length counts the bits of the unpadded message, lowest byte first: 32 bytes are 256
    // bits, stored as 00 01 and six zeros.
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    for (int i = 0; i < 8; ++i)
        padded += static_cast<char>((bits >> (8 * i)) & 0xff);

    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (std::size_t chunk = 0; chunk < padded.size(); chunk += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            const auto *p = reinterpret_cast<const std::uint8_t *>(padded.data() + chunk + 4 * i);
            // Reads the words lowest byte first whatever the machine's own order. The top byte is
            // widened to unsigned before the shift, so that it can't run into the sign bit of an
            // int.
            m[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        // Four rounds of 16 steps, each with its own mixing function and its own order of reading
        // the words. The second round starts with word (5 * 16 + 1) % 16 = 1, the third with 5 and
        // the fourth with 0.
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // Holds the sum before rotation; the rotation itself follows below, after a, d and c
            // have taken over their new values. This sum must be formed first because it needs the
            // old a.
            const std::uint32_t rotated = a + f + K[i] + m[g];
            a = d;
            d = c;
            c = b;
            b = b + ((rotated << S[i]) | (rotated >> (32 - S[i])));
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    std::array<std::uint8_t, 16> digest{};
    // The digest is the four state words, each lowest byte first: byte 5 is bits 8 to 15 of h[1].
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (8 * (i % 4)));
    return digest;
}

// The same call encrypts and decrypts, since the key stream is combined by exclusive or, and the
// output is as long as the input. The key must not be empty, because its size is a divisor; the
// callers here pass 5 or 10 bytes.
std::string rc4(const std::string &key, const std::string &data) {
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    std::string out = data;
    // Each byte swaps two table entries before the key stream byte is picked, so the bytes have to
    // be handled in order from the start.
    for (std::size_t k = 0, i = 0, j = 0; k < out.size(); ++k) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[k] = static_cast<char>(out[k] ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

std::string bytesOf(const std::array<std::uint8_t, 16> &digest, std::size_t count) {
    return std::string(reinterpret_cast<const char *>(digest.data()), count);
}

// The length is given because the padding contains zero bytes; built from the bare literal, the
// string would end at the first of them.
const std::string kPasswordPadding("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01"
                                   "\x08\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53"
                                   "\x69\x7A",
                                   32);

// Gives exactly 32 bytes for any password: "user" is followed by the first 28 padding bytes, an
// empty password becomes the padding itself, and anything beyond 32 bytes is cut off.
std::string padPassword(const std::string &password) {
    return (password + kPasswordPadding).substr(0, 32);
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Gives up to six significant digits without trailing zeros: 595 stays 595 and 0.5 stays 0.5.
// Values from a million up, or below 0.0001, would come out with an exponent, which PDF numbers
// don't allow.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Enters the file key and the trailer's /ID. A reader recomputes the key from the trailer, so both
// uses must have the same bytes.
const std::string kFileId = "tt-test-file-id!";
constexpr std::int32_t kPermissions = -4;

} // namespace

// The two numbers are fixed here because addPage() writes /Parent 2 0 R and the trailer names 1 as
// the root. Their bodies are filled in by build().
PdfBuilder::PdfBuilder() {
    reserveObject(); // 1: catalog
    reserveObject(); // 2: page tree
}

// The number is the list position plus one. Until it is set, the object is a valid PDF null, so a
// number can be handed out and referred to before its content exists.
int PdfBuilder::reserveObject() {
    m_objects.push_back(Object{"null", {}, false});
    return static_cast<int>(m_objects.size());
}

int PdfBuilder::addObject(const std::string &body) {
    const int num = reserveObject();
    setObject(num, body);
    return num;
}

// Replaces the object whole, a stream included. A number that was never handed out throws from
// at(); whatever is set for 1 or 2 is overwritten in build().
void PdfBuilder::setObject(int num, const std::string &body) {
    m_objects.at(num - 1) = Object{body, {}, false};
}

int PdfBuilder::addStream(const std::string &entries, const std::string &data) {
    const int num = reserveObject();
    setStream(num, entries, data);
    return num;
}

int PdfBuilder::addFlateStream(const std::string &entries, const std::string &data) {
    return addStream(entries + " /Filter /FlateDecode", deflate(data));
}

// entries holds what goes between << and >>, without /Length, which build() adds from the final
// data.
void PdfBuilder::setStream(int num, const std::string &entries, const std::string &data) {
    m_objects.at(num - 1) = Object{entries, data, true};
}

// The samples go in as they are for None, are compressed here for Flate, and must already be a
// JPEG file for DCT. A mask number of 0 means no mask, since 0 is never a usable object.
int PdfBuilder::addImage(const ImageParams &params) {
    std::string entries = "/Type /XObject /Subtype /Image /Width " + std::to_string(params.width) +
                          " /Height " + std::to_string(params.height);
    // A stencil mask has one bit a sample and no colour space of its own, so both entries are left
    // out for it.
    if (params.imageMask)
        entries += " /ImageMask true";
    else
        entries += " /BitsPerComponent " + std::to_string(params.bitsPerComponent);
    if (!params.colorSpace.empty() && !params.imageMask)
        entries += " /ColorSpace " + params.colorSpace;
    if (params.softMask)
        entries += " /SMask " + std::to_string(params.softMask) + " 0 R";
    if (params.mask)
        entries += " /Mask " + std::to_string(params.mask) + " 0 R";
    if (!params.decode.empty())
        entries += " /Decode " + params.decode;
    if (!params.extraEntries.empty())
        entries += " " + params.extraEntries;
    switch (params.filter) {
    case ImageParams::Filter::None:
        return addStream(entries, params.samples);
    case ImageParams::Filter::Flate:
        return addFlateStream(entries, params.samples);
    case ImageParams::Filter::DCT:
        return addStream(entries + " /Filter /DCTDecode", params.samples);
    }
    // Reached only with a filter value outside the enumeration.
    return 0;
}

int PdfBuilder::addGrayImage(int width, int height, const std::string &samples) {
    return addImage(
        {.width = width, .height = height, .colorSpace = "/DeviceGray", .samples = samples});
}

int PdfBuilder::addRgbImage(int width, int height, const std::string &samples) {
    return addImage(
        {.width = width, .height = height, .colorSpace = "/DeviceRGB", .samples = samples});
}

int PdfBuilder::addCmykImage(int width, int height, const std::string &samples) {
    return addImage(
        {.width = width, .height = height, .colorSpace = "/DeviceCMYK", .samples = samples});
}

// The palette has three bytes an entry and goes into a stream of its own. /Indexed wants the
// highest index, so 48 bytes give 48 / 3 - 1 = 15.
int PdfBuilder::addIndexedImage(int width, int height, const std::string &palette,
                                const std::string &indices) {
    const int lookup = addStream("", palette);
    const int hival = static_cast<int>(palette.size() / 3) - 1;
    return addImage({.width = width,
                     .height = height,
                     .colorSpace = "[/Indexed /DeviceRGB " + std::to_string(hival) + " " +
                                   std::to_string(lookup) + " 0 R]",
                     .samples = indices});
}

// Eight pixels share a byte and each row starts on a new one, so a mask 10 pixels wide needs 2
// bytes a row.
int PdfBuilder::addStencilMask(int width, int height, const std::string &bits) {
    return addImage({.width = width,
                     .height = height,
                     .colorSpace = "",
                     .bitsPerComponent = 1,
                     .samples = bits,
                     .imageMask = true});
}

int PdfBuilder::addRgbImageWithSoftMask(int width, int height, const std::string &rgb,
                                        const std::string &alpha) {
    // The mask goes in first, because the picture's dictionary names its number.
    const int smask =
        addImage({.width = width, .height = height, .colorSpace = "/DeviceGray", .samples = alpha});
    return addImage({.width = width,
                     .height = height,
                     .colorSpace = "/DeviceRGB",
                     .samples = rgb,
                     .softMask = smask});
}

int PdfBuilder::addJpegImage(int width, int height, int components, const std::string &pixels,
                             bool progressive) {
    // Indexed by the number of components, which must be 1, 3 or 4; the empty strings only fill
    // the places between.
    static const char *spaces[] = {"", "/DeviceGray", "", "/DeviceRGB", "/DeviceCMYK"};
    return addImage({.width = width,
                     .height = height,
                     .colorSpace = spaces[components],
                     .samples = encodeJpeg(width, height, components, pixels, progressive),
                     .filter = ImageParams::Filter::DCT});
}

// The names are those that content draws with Do, each mapped to an object number already handed
// out. The form carries its own resources, so the page needs to list only the form itself.
int PdfBuilder::addForm(const std::string &content, const std::map<std::string, int> &xobjects,
                        double width, double height) {
    std::string entries = "/Type /XObject /Subtype /Form /BBox [0 0 " + number(width) + " " +
                          number(height) + "] /Resources << /XObject <<";
    for (const auto &[name, num] : xobjects)
        entries += " /" + name + " " + std::to_string(num) + " 0 R";
    entries += " >> >>";
    return addFlateStream(entries, content);
}

// Adds the content stream and then the page, so the stream's number is the page's minus one;
// DamagedPages relies on that to replace it. The page order in the file is the order of these
// calls.
int PdfBuilder::addPage(const std::string &content, const PageOptions &options) {
    const int contents = options.compress ? addFlateStream("", content) : addStream("", content);
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(options.width) +
                       " " + number(options.height) + "] /Contents " + std::to_string(contents) +
                       " 0 R /Resources <<";
    if (!options.xobjects.empty()) {
        body += " /XObject <<";
        for (const auto &[name, num] : options.xobjects)
            body += " /" + name + " " + std::to_string(num) + " 0 R";
        body += " >>";
    }
    if (options.font)
        body += " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    if (!options.resources.empty())
        body += " " + options.resources;
    // Closes the resources; the later one closes the page. /Rotate belongs to the page and so has
    // to come in between.
    body += " >>";
    if (options.rotate)
        body += " /Rotate " + std::to_string(options.rotate);
    body += " >>";
    const int page = addObject(body);
    m_pages.push_back(page);
    return page;
}

// Only stores the passwords. The encryption happens in build(), so this may be called before or
// after objects are added.
void PdfBuilder::encrypt(const std::string &userPassword, const std::string &ownerPassword) {
    m_encrypted = true;
    m_userPassword = userPassword;
    m_ownerPassword = ownerPassword;
}

std::string PdfBuilder::build() const {
    // Working on a copy leaves the builder as it was, so build() can be called again, also after
    // more objects have been added.
    std::vector<Object> objects = m_objects;

    std::string catalog = "<< /Type /Catalog";
    if (!m_omitPageTree)
        catalog += " /Pages 2 0 R";
    if (!m_catalogEntries.empty())
        catalog += " " + m_catalogEntries;
    // Made here and not in the constructor, because the catalog entries and the page list are
    // complete only now.
    objects[0] = Object{catalog + " >>", {}, false};
    std::string kids;
    for (int page : m_pages)
        kids += (kids.empty() ? "" : " ") + std::to_string(page) + " 0 R";
    objects[1] = Object{"<< /Type /Pages /Kids [" + kids + "] /Count " +
                            std::to_string(m_pages.size()) + " >>",
                        {},
                        false};

    // Standard security handler, revision 2 (RC4, 40-bit key).
    std::string fileKey;
    std::string ownerEntry, userEntry;
    // The order matters: the owner entry is the padded user password encrypted under a key from
    // the owner password, and it is itself part of the input to the file key. The user entry is
    // the padding encrypted with the file key, by which a reader can check a password.
    if (m_encrypted) {
        const std::string ownerKey = bytesOf(md5(padPassword(m_ownerPassword)), 5);
        ownerEntry = rc4(ownerKey, padPassword(m_userPassword));
        std::string input = padPassword(m_userPassword) + ownerEntry;
        // The permissions enter the key as four bytes, lowest first: -4 gives FC FF FF FF. /P in
        // the encryption dictionary must state the same number.
        for (int i = 0; i < 4; ++i)
            input +=
                static_cast<char>((static_cast<std::uint32_t>(kPermissions) >> (8 * i)) & 0xff);
        input += kFileId;
        fileKey = bytesOf(md5(input), 5);
        userEntry = rc4(fileKey, kPasswordPadding);
    }

    // The comment line of bytes above 127 marks the file as binary for programs that would
    // otherwise treat it as text.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const int num = static_cast<int>(i) + 1;
        offsets.push_back(out.size());
        out += std::to_string(num) + " 0 obj\n";
        const Object &object = objects[i];
        if (!object.stream) {
            out += object.body;
        } else {
            std::string data = object.data;
            if (m_encrypted) {
                // Every stream gets its own key: the 5 bytes of the file key, 3 of the object
                // number and 2 of generation 0 are hashed, and the first 10 bytes are used.
                // Renumbering an object therefore changes its encrypted data.
                std::string key = fileKey;
                key += static_cast<char>(num & 0xff);
                key += static_cast<char>((num >> 8) & 0xff);
                key += static_cast<char>((num >> 16) & 0xff);
                key += std::string(2, '\0');
                data = rc4(bytesOf(md5(key), 10), data);
            }
            out += "<< " + object.body + " /Length " + std::to_string(data.size()) +
                   " >>\nstream\n" + data + "\nendstream";
        }
        out += "\nendobj\n";
    }
    // One more than the highest number, because the table also has entry 0. With 5 objects it is
    // 6, which is also the number the encryption dictionary takes, raising the size to 7.
    std::size_t size = objects.size() + 1;
    std::string trailerExtra = " /ID [" + hex(kFileId) + " " + hex(kFileId) + "]";
    if (m_encrypted) {
        // Written after the loop, so it stays in the clear: a reader needs it before it can
        // decrypt anything. Its offset is noted last, matching its number.
        offsets.push_back(out.size());
        out += std::to_string(size) + " 0 obj\n<< /Filter /Standard /V 1 /R 2 /Length 40 /O " +
               hex(ownerEntry) + " /U " + hex(userEntry) + " /P " + std::to_string(kPermissions) +
               " >>\nendobj\n";
        trailerExtra += " /Encrypt " + std::to_string(size) + " 0 R";
        ++size;
    }
    // Ends the file after the objects, without table, trailer or startxref, so a reader has to
    // find the objects by scanning.
    if (m_damage == XrefDamage::NoXref)
        return out;

    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    // Moves each entry 7 bytes past the start of its object, while startxref still points at the
    // table: the table is found, but its entries are wrong.
    const std::size_t shift = m_damage == XrefDamage::BadOffsets ? 7 : 0;
    for (std::size_t offset : offsets) {
        // An entry is 20 bytes, including the blank before the line break, and one more holds the
        // terminating zero. Readers compute an entry's position from that fixed length.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset + shift);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void PdfBuilder::write(const std::filesystem::path &path) const {
    const std::string bytes = build();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A path that couldn't be opened also ends here, because the stream stays in its failed state
    // through write().
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

// The colour isn't wrapped in q and Q, so it stays in force for whatever is drawn next, text
// included.
std::string PdfBuilder::fillRect(double r, double g, double b, double x, double y, double w,
                                 double h) {
    return number(r) + " " + number(g) + " " + number(b) + " rg " + number(x) + " " + number(y) +
           " " + number(w) + " " + number(h) + " re f\n";
}

// An image fills the unit square, so the matrix scales it to w by h and moves its lower left
// corner to x, y. The q and Q keep that matrix from affecting later operators.
std::string PdfBuilder::drawImage(const std::string &name, double x, double y, double w, double h) {
    return "q " + number(w) + " 0 0 " + number(h) + " " + number(x) + " " + number(y) + " cm /" +
           name + " Do Q\n";
}

// The text goes between the parentheses unescaped, so it must not hold a backslash or an unpaired
// parenthesis. The page needs the font option, which defines /F1.
std::string PdfBuilder::showText(double x, double y, double size, const std::string &text) {
    return "BT /F1 " + number(size) + " Tf " + number(x) + " " + number(y) + " Td (" + text +
           ") Tj ET\n";
}

// The samples stand raw between ID and EI, at 8 bits a component. They must not contain something
// a reader would take for the closing EI.
std::string PdfBuilder::inlineImage(int width, int height, const std::string &colorSpace,
                                    const std::string &samples, double x, double y, double w,
                                    double h) {
    return "q " + number(w) + " 0 0 " + number(h) + " " + number(x) + " " + number(y) +
           " cm\nBI /W " + std::to_string(width) + " /H " + std::to_string(height) + " /CS " +
           colorSpace + " /BPC 8 ID " + samples + "\nEI\nQ\n";
}

// Components 0 and 2 ramp across and 1 and 3 ramp down, each shifted by 40 * k and wrapped at 256.
// In the last of 256 columns component 2 is 255 + 80 = 335, stored as 79. The lower bound of 1
// avoids a division by zero for a single row or column.
std::string PdfBuilder::gradient(int width, int height, int components) {
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < components; ++k)
                pixels +=
                    static_cast<char>((x * 255 / std::max(1, width - 1) * (k % 2 == 0) +
                                       y * 255 / std::max(1, height - 1) * (k % 2 == 1) + 40 * k) &
                                      0xff);
    return pixels;
}

// Lays a checkerboard of 8-pixel squares, 70 apart in brightness, over slopes that depend on
// component and seed; the same arguments give the same pixels. At x = 8, y = 0, component 0 the
// value is 8 + 70 = 78 for seed 0 and 8 + 111 = 119 for seed 3, where the squares are swapped.
std::string PdfBuilder::pattern(int width, int height, int components, int seed) {
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels += static_cast<char>((x * (c + 1) + y * (seed % 5 + 1) + seed * 37 +
                                             ((x / 8 + y / 8 + seed) % 2) * 70) &
                                            0xFF);
    return pixels;
}

std::string PdfBuilder::solid(int width, int height, const std::string &pixel) {
    std::string pixels;
    for (int i = 0; i < width * height; ++i)
        pixels += pixel;
    return pixels;
}

// pixels must hold width * height * components bytes, as rows are read straight from it. The
// standard error manager is used, whose reaction to a fatal error is to end the process, so no
// failure is returned.
std::string PdfBuilder::encodeJpeg(int width, int height, int components, const std::string &pixels,
                                   bool progressive, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    // Has to be set before jpeg_set_defaults(), which picks the file's own colour space from it;
    // quality and progression then adjust those defaults.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char *>(pixels.data())) +
                       static_cast<std::size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer was allocated by the library and its address and size are final only after
    // jpeg_finish_compress(). It outlives the compressor and has to be freed here, after the copy.
    std::string jpeg(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return jpeg;
}

std::string PdfBuilder::deflate(const std::string &data) {
    // compressBound() gives the largest size the result can have. compress() then replaces size
    // with the real length, to which the string is cut.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef *>(out.data()), &size,
                 reinterpret_cast<const Bytef *>(data.data()), data.size()) != Z_OK)
        throw std::runtime_error("compress failed");
    out.resize(size);
    return out;
}

// Makes a zlib stream that yields kept and then fails, because block type 3 doesn't exist. The
// stored block gives its length twice, plain and inverted: 5 bytes are written as 05 00 FA FF. The
// field has 16 bits, so kept can be at most 65535 bytes.
std::string PdfBuilder::deflateBreakingOff(const std::string &kept) {
    const auto length = static_cast<std::uint16_t>(kept.size());
    const auto complement = static_cast<std::uint16_t>(~length);
    std::string out("\x78\x01", 2);
    out += '\0'; // not the last block; stored
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(complement & 0xFF);
    out += static_cast<char>(complement >> 8);
    out += kept;
    out += '\x07'; // the last block, of type 3
    out += std::string(32, '\x5A');
    return out;
}

// Feeds the same 64 KiB of zeros again and again, so a huge size costs memory only for the
// compressed result. For 100000 bytes it passes 65536 and then 34464, the second time with
// Z_FINISH. Size 0 goes straight to Z_FINISH and gives a valid empty stream.
std::string PdfBuilder::deflateZeros(std::uint64_t size) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    static const std::string zeros(1 << 16, '\0');
    std::string out;
    char chunk[1 << 16];
    std::uint64_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        z.avail_in = static_cast<uInt>(take);
        // Repeats while the output chunk comes back full, since more may be waiting; only a chunk
        // with room left shows that this input has been used up.
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk);
            z.avail_out = sizeof chunk;
            ::deflate(&z, flush);
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace tt::test
