/*
 * Builds a PNG stream chunk by chunk into an OutputFile. A Header is made for a pixel layout, then
 * given its resolution and colour; writeStart() turns it into the signature and the chunks that
 * precede the image data, and writeData() and writeEnd() follow in that order. Every chunk passes
 * through writeChunk(), which adds length and checksum. Write results aren't checked here: a
 * failure stays in the file's status for the caller to read.
 */
#include "imaging/PngChunkWriter.h"

#include <cstring>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

namespace tt::imaging::png {

namespace {

// PNG stores its integers high byte first: 300 becomes 00 00 01 2C.
void putBigEndian(std::uint8_t *out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

} // namespace

Header Header::ofComponents(std::int32_t width, std::int32_t height, int components) {
    // Indexed by component count: 1 is gray (0), 2 gray with alpha (4), 3 RGB (2), 4 RGB with
    // alpha (6). The count must stay within the table.
    static constexpr std::uint8_t kColorType[5] = {0, 0, 4, 2, 6};
    Header header;
    header.width = width;
    header.height = height;
    header.colorType = kColorType[components];
    return header;
}

Header Header::twoLevel(std::int32_t width, std::int32_t height) {
    Header header;
    header.width = width;
    header.height = height;
    // One bit per gray sample, so 0 is black and 1 is white.
    header.bitDepth = 1;
    header.colorType = 0;
    return header;
}

Header &Header::withResolution(const Resolution &resolution) {
    // Zero stands for an unknown resolution and makes writeStart() leave out pHYs.
    xPixelsPerMetre = resolution.known() ? Resolution::perMetre(resolution.xPpi) : 0;
    yPixelsPerMetre = resolution.known() ? Resolution::perMetre(resolution.yPpi) : 0;
    return *this;
}

Header &Header::withColour(const ColourTag &colour) {
    // Reads colorType, so the layout must be set before this call. A profile that doesn't match
    // gray or RGB pixels is dropped.
    const bool gray = colorType == 0 || colorType == 4;
    iccProfile =
        (gray ? ColourTag::grayProfile(colour.profile) : ColourTag::rgbProfile(colour.profile))
            ? colour.profile
            : std::span<const std::uint8_t>{};
    // A profile that was kept wins over the sRGB flag, so the two are never both set here.
    srgb = colour.srgb && iccProfile.empty();
    return *this;
}

void writeStart(OutputFile &file, const Header &header) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t ihdr[13];
    putBigEndian(ihdr, static_cast<std::uint32_t>(header.width));
    putBigEndian(ihdr + 4, static_cast<std::uint32_t>(header.height));
    ihdr[8] = header.bitDepth;
    ihdr[9] = header.colorType;
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering, no interlace
    file.write(kSignature, sizeof kSignature);
    writeChunk(file, "IHDR", ihdr, sizeof ihdr);
    // The colour chunks go before the palette and the image data.
    if (!header.iccProfile.empty()) {
        // A name, its terminating zero, the compression method (deflate) and the profile.
        static constexpr char kName[] = "ICC profile";
        // Goes in as the room available, the worst case for this input, and compress2 sets it to
        // the size really used.
        uLongf packed = compressBound(static_cast<uLong>(header.iccProfile.size()));
        std::vector<std::uint8_t> iccp(sizeof kName + 1 + packed);
        std::memcpy(iccp.data(), kName, sizeof kName);
        // sizeof kName counts the terminating zero, so the name fills bytes 0 to 11, the method is
        // byte 12 and the deflated profile starts at 13.
        iccp[sizeof kName] = 0;
        if (compress2(iccp.data() + sizeof kName + 1, &packed, header.iccProfile.data(),
                      static_cast<uLong>(header.iccProfile.size()), Z_BEST_COMPRESSION) == Z_OK)
            writeChunk(file, "iCCP", iccp.data(), sizeof kName + 1 + packed);
    } else if (header.srgb) {
        const std::uint8_t intent = 1; // relative colorimetric
        writeChunk(file, "sRGB", &intent, 1);
    }
    if (!header.palette.empty())
        writeChunk(file, "PLTE", header.palette.data(), header.palette.size());
    if (header.xPixelsPerMetre && header.yPixelsPerMetre) {
        std::uint8_t phys[9];
        putBigEndian(phys, header.xPixelsPerMetre);
        putBigEndian(phys + 4, header.yPixelsPerMetre);
        phys[8] = 1; // the unit is the metre
        writeChunk(file, "pHYs", phys, sizeof phys);
    }
}

// The bytes are stored as they come, so they must already be the filtered, zlib-compressed rows.
void writeData(OutputFile &file, const std::uint8_t *data, std::size_t size) {
    writeChunk(file, "IDAT", data, size);
}

void writeEnd(OutputFile &file) {
    writeChunk(file, "IEND", nullptr, 0);
}

void writeFile(OutputFile &file, const Header &header, const std::uint8_t *data, std::size_t size) {
    writeStart(file, header);
    writeData(file, data, size);
    writeEnd(file);
}

// The length field counts the data alone, while the CRC covers type and data. An empty chunk such
// as IEND may pass a null pointer, since data is touched only when size isn't zero.
void writeChunk(OutputFile &file, const char type[4], const std::uint8_t *data, std::size_t size) {
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // libdeflate's CRC runs several times faster than zlib's over a large IDAT.
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    if (size)
        crc = libdeflate_crc32(crc, data, size);
    std::uint8_t tail[4];
    putBigEndian(tail, static_cast<std::uint32_t>(crc));
    file.write(head, sizeof head);
    if (size)
        file.write(data, size);
    file.write(tail, sizeof tail);
}

} // namespace tt::imaging::png
