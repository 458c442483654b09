#include "support/hostile/MemoryBombs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <zlib.h>

#include "support/PdfBuilder.h"

namespace tt::test::hostile {

namespace {

// A raw deflate of size zero bytes that ends on a full flush: byte-aligned, and referring to
// nothing before it, so copies of it may follow one another.
std::string flushedZeros(std::uint64_t size) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    std::uint64_t left = size;
    do {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        left -= now;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        z.avail_in = static_cast<uInt>(now);
        const int flush = left == 0 ? Z_FULL_FLUSH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    return out;
}

void appendBigEndian32(std::string &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

// One 16 x 16 image drawn on a page of its own.
void addHonestPage(PdfBuilder &pdf) {
    const int image = pdf.addRgbImage(16, 16, PdfBuilder::pattern(16, 16, 3, 7));
    pdf.addPage(PdfBuilder::drawImage("Im1", 20, 20, 100, 100), {.xobjects = {{"Im1", image}}});
}

// A JBIG2 page information segment declaring width x height, and the end of the page.
std::string jbig2Page(std::uint32_t width, std::uint32_t height) {
    std::string out;
    appendBigEndian32(out, 0); // segment number
    out += '\x30';             // page information
    out += '\x00';             // no referred-to segments
    out += '\x01';             // page 1
    appendBigEndian32(out, 19);
    appendBigEndian32(out, width);
    appendBigEndian32(out, height);
    appendBigEndian32(out, 0);
    appendBigEndian32(out, 0);
    out += '\x00';
    out += std::string("\x00\x00", 2);
    appendBigEndian32(out, 1);
    out += '\x31'; // end of page
    out += '\x00';
    out += '\x01';
    appendBigEndian32(out, 0);
    return out;
}

// A JPEG 2000 codestream of one 8-bit component whose size marker declares width x height in
// one tile, holding one empty packet: the decoder takes the whole size before it finds that
// nothing follows.
std::string jpxCodestream(std::uint32_t width, std::uint32_t height) {
    std::string out("\xff\x4f", 2);                    // SOC
    out += std::string("\xff\x51\x00\x29\x00\x00", 6); // SIZ, Lsiz 41, Rsiz 0
    appendBigEndian32(out, width);
    appendBigEndian32(out, height);
    appendBigEndian32(out, 0);
    appendBigEndian32(out, 0);
    appendBigEndian32(out, width); // one tile
    appendBigEndian32(out, height);
    appendBigEndian32(out, 0);
    appendBigEndian32(out, 0);
    out += std::string("\x00\x01\x07\x01\x01", 5); // one component, 8 bits, no subsampling
    // COD: no precincts, LRCP, one layer, no transform; no decomposition, 64 x 64 blocks, 5-3.
    out += std::string("\xff\x52\x00\x0c\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01", 14);
    out += std::string("\xff\x5c\x00\x04\x40\x40", 6); // QCD: no quantisation
    out += std::string("\xff\x90\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x01", 12); // SOT
    out += std::string("\xff\x93", 2);                                          // SOD
    out += '\x00';                                                              // empty packet
    out += std::string("\xff\xd9", 2);                                          // EOC
    return out;
}

// A progressive JPEG of one component whose frame header declares width x height, after two
// application segments of 64 KiB, and whose one scan, of DC terms, holds a zero for every block
// (a one-bit code each): the decoder fills in each block's coefficients as it goes.
std::string lyingJpeg(std::uint16_t width, std::uint16_t height) {
    std::string out("\xff\xd8", 2);
    for (int i = 0; i < 2; ++i)
        out += std::string("\xff\xef\xff\xff", 4) + std::string(0xfffd, '\0');
    out += std::string("\xff\xdb\x00\x43\x00", 5) + std::string(64, '\x01');
    out += std::string("\xff\xc2\x00\x0b\x08", 5);
    out += static_cast<char>(height >> 8);
    out += static_cast<char>(height & 0xff);
    out += static_cast<char>(width >> 8);
    out += static_cast<char>(width & 0xff);
    out += std::string("\x01\x01\x11\x00", 4);
    // DC table 0: one code, of one bit, for category 0.
    out += std::string("\xff\xc4\x00\x14\x00\x01", 6) + std::string(15, '\0') + '\0';
    out += std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00", 10);
    const std::uint64_t blocks = std::uint64_t((width + 7) / 8) * ((height + 7) / 8);
    out += std::string((blocks + 7) / 8, '\0');
    return out + std::string("\xff\xd9", 2);
}

std::string asciiHex(const std::string &data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + '>';
}

std::uint32_t sideFor(std::uint64_t bytes) {
    return static_cast<std::uint32_t>(std::max<double>(16, std::ceil(std::sqrt(double(bytes)))));
}

} // namespace

std::string zlibZeros(std::uint64_t size) {
    constexpr std::uint64_t kBlock = std::uint64_t{16} << 20;
    std::string out("\x78\xda", 2);
    const std::string block = flushedZeros(std::min(size, kBlock));
    for (std::uint64_t i = 0; i + kBlock <= size; i += kBlock)
        out += block;
    if (size % kBlock != 0 || size == 0)
        out += size < kBlock ? block : flushedZeros(size % kBlock);
    out += std::string("\x03\x00", 2); // a last, empty block
    // The Adler-32 of zeros: a = 1, b = size, both modulo 65521.
    const std::uint32_t a = 1, b = static_cast<std::uint32_t>(size % 65521);
    appendBigEndian32(out, (b << 16) | a);
    return out;
}

std::string lzwZeros(std::uint64_t size) {
    // After a clear code: 0, then 258, 259, ... each the string before it and one more zero;
    // before the table is full, a clear code and the same again. Code 258 + k stands for k + 2
    // zeros.
    std::string out;
    std::uint32_t bits = 0;
    int pending = 0;
    int width = 9;
    int next = 258;
    auto put = [&](std::uint32_t code) {
        bits = (bits << width) | code;
        pending += width;
        while (pending >= 8) {
            out += static_cast<char>((bits >> (pending - 8)) & 0xff);
            pending -= 8;
        }
        bits &= (1u << pending) - 1;
    };
    // The decoder widens its codes when the next free code reaches a power of two, one early.
    auto added = [&] {
        ++next;
        if (next + 1 >= (1 << width) && width < 12)
            ++width;
    };
    std::uint64_t left = size;
    while (left > 0) {
        put(256);
        width = 9;
        next = 258;
        put(0);
        --left;
        std::uint64_t length = 1;
        while (left > 0 && next < 4094) {
            if (length + 1 <= left) {
                put(static_cast<std::uint32_t>(next));
                ++length;
                left -= length;
            } else {
                // The rest: a string already in the table, or one zero.
                put(left >= 2 ? static_cast<std::uint32_t>(258 + left - 2) : 0);
                left = 0;
            }
            added();
        }
    }
    put(257);
    if (pending > 0)
        out += static_cast<char>((bits << (8 - pending)) & 0xff);
    return out;
}

const std::vector<MemoryBombCase> &memoryBombs() {
    static const std::vector<MemoryBombCase> cases = {
        {MemoryBomb::InlineJbig2, "inline-jbig2"},
        {MemoryBomb::FlateContent, "flate-content"},
        {MemoryBomb::LzwContent, "lzw-content"},
        {MemoryBomb::UnusedForm, "unused-form"},
        {MemoryBomb::Attachment, "attachment"},
        {MemoryBomb::InlineImage, "inline-image"},
        {MemoryBomb::JpxHeader, "jpx-header"},
        {MemoryBomb::Jbig2Header, "jbig2-header"},
        {MemoryBomb::FlateJpegHeader, "flate-jpeg-header"},
        {MemoryBomb::HexJpxHeader, "hex-jpx-header"},
    };
    return cases;
}

void writeMemoryBomb(MemoryBomb bomb, std::uint64_t bytes, const std::filesystem::path &file) {
    PdfBuilder pdf;
    const std::string square = PdfBuilder::fillRect(0.2, 0.4, 0.8, 10, 10, 50, 50);
    switch (bomb) {
    case MemoryBomb::InlineJbig2: {
        std::string content;
        const std::string data = jbig2Page(100000, 100000);
        for (int i = 0; i < 20; ++i)
            content += "q 10 0 0 10 " + std::to_string(5 + 9 * i) +
                       " 20 cm BI /W 16 /H 16 /IM true /F /JBIG2Decode ID " + data + " EI Q\n";
        pdf.addPage(content, {.compress = false});
        break;
    }
    case MemoryBomb::FlateContent:
    case MemoryBomb::LzwContent: {
        const int content = bomb == MemoryBomb::FlateContent
                                ? pdf.addStream("/Filter /FlateDecode", zlibZeros(bytes))
                                : pdf.addStream("/Filter /LZWDecode", lzwZeros(bytes));
        // The page's content is the bomb, drawn after a square of its own.
        const int page = pdf.addPage("", {});
        const int square_ = pdf.addStream("", square);
        pdf.setObject(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" +
                                std::to_string(square_) + " 0 R " + std::to_string(content) +
                                " 0 R] >>");
        break;
    }
    case MemoryBomb::UnusedForm:
        pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode",
                      zlibZeros(bytes));
        pdf.addPage(square, {});
        break;
    case MemoryBomb::Attachment: {
        const int data =
            pdf.addStream("/Type /EmbeddedFile /Filter /FlateDecode", zlibZeros(bytes));
        const int spec =
            pdf.addObject("<< /Type /Filespec /F (zeros.bin) /UF (zeros.bin) /EF << /F " +
                          std::to_string(data) + " 0 R >> >>");
        const int names = pdf.addObject("<< /EmbeddedFiles << /Names [(zeros.bin) " +
                                        std::to_string(spec) + " 0 R] >> >>");
        pdf.setObject(1,
                      "<< /Type /Catalog /Pages 2 0 R /Names " + std::to_string(names) + " 0 R >>");
        pdf.addPage(square, {});
        break;
    }
    case MemoryBomb::InlineImage: {
        const std::uint32_t side = sideFor(bytes);
        pdf.addPage(square + "q 100 0 0 100 50 50 cm BI /W " + std::to_string(side) + " /H " +
                        std::to_string(side) + " /CS /G /BPC 8 /F /Fl ID " +
                        zlibZeros(std::uint64_t(side) * side) + "\nEI Q\n",
                    {.compress = false});
        break;
    }
    case MemoryBomb::JpxHeader:
    case MemoryBomb::Jbig2Header:
    case MemoryBomb::FlateJpegHeader:
    case MemoryBomb::HexJpxHeader: {
        const std::uint32_t side = sideFor(bytes);
        const std::string gray = "/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                                 "/ColorSpace /DeviceGray /BitsPerComponent 8 ";
        // The library keeps no more of what a JPEG's earlier filters give than the dictionary's
        // size allows, so this one says 2048 x 2048: a picture well within the bound.
        const std::string jpegDictionary =
            "/Type /XObject /Subtype /Image /Width 2048 /Height 2048 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]";
        const int image =
            bomb == MemoryBomb::JpxHeader
                ? pdf.addStream(gray + "/Filter /JPXDecode", jpxCodestream(side, side))
            : bomb == MemoryBomb::FlateJpegHeader
                ? pdf.addStream(
                      jpegDictionary,
                      PdfBuilder::deflate(lyingJpeg(
                          static_cast<std::uint16_t>(std::min<std::uint32_t>(side, 65535)),
                          static_cast<std::uint16_t>(std::min<std::uint32_t>(side, 65535)))))
            : bomb == MemoryBomb::HexJpxHeader
                ? pdf.addStream(gray + "/Filter [/ASCIIHexDecode /JPXDecode]",
                                asciiHex(jpxCodestream(side, side)))
                : pdf.addStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                                "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                                jbig2Page(100000, 100000));
        pdf.addPage(square + PdfBuilder::drawImage("Im9", 50, 50, 100, 100),
                    {.xobjects = {{"Im9", image}}});
        break;
    }
    }
    addHonestPage(pdf);
    pdf.write(file);
}

} // namespace tt::test::hostile
