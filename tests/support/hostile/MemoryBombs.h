#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tt::test::hostile {

// PDF files that are small on disk and ask for far more memory than they hold: one family per
// way in which a file's data, decoded, or a decoder's own header, can pass a run's memory
// bound. Every file also has a second page that draws one honest 16 x 16 image, so a run can
// show that what can be made is still made.
enum class MemoryBomb {
    InlineJbig2,  // a page of inline JBIG2 images of 16 x 16 whose data declares 100000 x 100000
    FlateContent, // a Flate content stream of zeros
    LzwContent,   // an LZW content stream of zeros
    UnusedForm,   // a form XObject of zeros that no page draws
    Attachment,   // an embedded file of zeros
    InlineImage,  // an inline gray image of the given decoded size, its data a Flate bomb
    JpxHeader,    // a JPX image of 16 x 16 whose codestream declares the given size
    Jbig2Header,  // a JBIG2 image of 16 x 16 whose page declares 100000 x 100000
    // A progressive JPEG image of 16 x 16 behind /FlateDecode, whose frame header, after 128 KiB
    // of application segments, declares the given size, and whose scan holds a zero per block
    FlateJpegHeader,
    HexJpxHeader, // JpxHeader's codestream behind /ASCIIHexDecode
};

struct MemoryBombCase {
    MemoryBomb bomb;
    const char *name; // a file name's stem: "flate-content"
};
const std::vector<MemoryBombCase> &memoryBombs();

// The file for bomb, whose decoded data (or declared picture) takes about bytes; written in
// small steps, never holding bytes.
void writeMemoryBomb(MemoryBomb bomb, std::uint64_t bytes, const std::filesystem::path &file);

// The zlib stream of size zero bytes, made of one compressed block repeated: a few seconds'
// work for its maker at most, whatever the size.
std::string zlibZeros(std::uint64_t size);
// The LZW stream (EarlyChange 1) of size zero bytes.
std::string lzwZeros(std::uint64_t size);

} // namespace tt::test::hostile
