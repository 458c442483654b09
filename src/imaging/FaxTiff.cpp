#include "imaging/FaxTiff.h"

namespace tt::imaging {

namespace {

void put16(std::vector<std::uint8_t> &out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One directory entry of type SHORT (3) or LONG (4) holding a single value.
void entry(std::vector<std::uint8_t> &out, std::uint16_t tag, std::uint16_t type,
           std::uint32_t value) {
    put16(out, tag);
    put16(out, type);
    put32(out, 1);
    if (type == 3) {
        put16(out, value);
        put16(out, 0);
    } else {
        put32(out, value);
    }
}

} // namespace

bool FaxTiff::canCarry(const FaxParameters &p) {
    return p.width > 0 && p.height > 0 && !(p.k < 0 && p.byteAlign) &&
           !(p.k > 0 && p.byteAlign && !p.endOfLine);
}

std::vector<std::uint8_t> FaxTiff::wrap(std::span<const std::uint8_t> data,
                                        const FaxParameters &p) {
    if (!canCarry(p) || data.size() > 0xFFFFFFFFu - 256)
        return {};
    const bool group4 = p.k < 0;
    // Byte-aligned one-dimensional rows without end-of-line codes are TIFF's modified Huffman
    // compression.
    const bool huffman = p.k == 0 && p.byteAlign && !p.endOfLine;
    constexpr std::uint16_t kEntries = 10;
    constexpr std::uint32_t kDirectory = 8;
    const std::uint32_t stripOffset = kDirectory + 2 + kEntries * 12 + 4;

    std::vector<std::uint8_t> out;
    out.reserve(stripOffset + data.size());
    out.insert(out.end(), {'I', 'I', 42, 0});
    put32(out, kDirectory);
    put16(out, kEntries);
    // Entries in ascending tag order, as readers expect.
    entry(out, 256, 4, static_cast<std::uint32_t>(p.width));     // ImageWidth
    entry(out, 257, 4, static_cast<std::uint32_t>(p.height));    // ImageLength
    entry(out, 258, 3, 1);                                       // BitsPerSample
    entry(out, 259, 3, group4 ? 4 : huffman ? 2 : 3);            // Compression
    entry(out, 262, 3, p.negative ? 1 : 0);                      // Photometric: 0 white is zero
    entry(out, 273, 4, stripOffset);                             // StripOffsets
    entry(out, 277, 3, 1);                                       // SamplesPerPixel
    entry(out, 278, 4, static_cast<std::uint32_t>(p.height));    // RowsPerStrip
    entry(out, 279, 4, static_cast<std::uint32_t>(data.size())); // StripByteCounts
    if (group4) {
        entry(out, 293, 4, 0); // T6Options
    } else if (huffman) {
        entry(out, 292, 4, 0); // not read with this compression; keeps the entry count
    } else {
        // T4Options: bit 0 two-dimensional coding, bit 2 fill bits before each end of line.
        entry(out, 292, 4, (p.k > 0 ? 1u : 0u) | (p.byteAlign ? 4u : 0u));
    }
    put32(out, 0); // no further directory
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace tt::imaging
