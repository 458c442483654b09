/*
 * Takes the bytes of a PNG apart so that tests can compare exactly what was stored. splitPng walks
 * the chunks, reading lengths and CRCs through bigEndian, and inflates the IDAT data only after
 * the walk, because one zlib stream may be spread over several IDAT chunks. decodeWithQt is a
 * separate road, to pixels.
 */
#include "support/PngDecode.h"

#include <QImageReader>
#include <zlib.h>

namespace tt::test {

namespace {

std::uint32_t bigEndian(const std::string &bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    return (std::uint32_t{byte(0)} << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::string inflateAll(const std::string &data) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    // Data that ends early, or is empty, makes inflate report an error once it can't progress, so
    // the marker replaces partial output.
    return status == Z_STREAM_END ? out : std::string("<inflate failed>");
}

} // namespace

PngParts splitPng(const std::string &bytes) {
    PngParts parts;
    parts.signatureOk = bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
    std::size_t at = 8;
    // Length, type and CRC take 12 bytes besides the data: 13 data bytes at offset 8 put the next
    // chunk at 33.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = bigEndian(bytes, at);
        if (at + 12 + length > bytes.size())
            break;
        const std::string type = bytes.substr(at + 4, 4);
        const std::string data = bytes.substr(at + 8, length);
        // The CRC covers type and data but not the length field.
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef *>(bytes.data() + at + 4), 4 + length);
        parts.crcsOk = parts.crcsOk && crc == bigEndian(bytes, at + 8 + length);
        parts.chunkTypes.push_back(type);
        if (type == "IHDR")
            parts.ihdr = data;
        else if (type == "IDAT")
            parts.idat += data;
        else if (type == "IEND")
            parts.iend = bytes.substr(at, 12);
        at += 12 + length;
    }
    parts.filtered = inflateAll(parts.idat);
    return parts;
}

QImage decodeWithQt(const std::filesystem::path &file) {
    QImageReader reader(QString::fromStdString(file.string()), "png");
    return reader.read();
}

} // namespace tt::test
