#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/ColourTag.h"
#include "imaging/OutputFile.h"
#include "imaging/Resolution.h"

namespace tt::imaging::png {

// What a PNG says of its picture before the image data: the fields of IHDR, and the chunks
// that describe the pixels. A chunk that a picture may carry is a field here, empty when the
// picture has none, and writeStart puts it where the format wants it.
struct Header {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t bitDepth = 8;
    std::uint8_t colorType = 0;
    // PLTE: the RGB entries, three bytes each, of a palette picture (colour type 3).
    std::span<const std::uint8_t> palette;
    // pHYs: pixels per metre across and down; 0 for none (the picture has no resolution).
    std::uint32_t xPixelsPerMetre = 0;
    std::uint32_t yPixelsPerMetre = 0;
    // iCCP: the ICC profile the samples are in (uncompressed); empty for none. sRGB: the
    // samples are sRGB's, made relative colorimetric; written only without a profile.
    std::span<const std::uint8_t> iccProfile;
    bool srgb = false;

    // The picture's resolution as pHYs, or none when it has none.
    Header &withResolution(const Resolution &resolution);
    // What the picture's tag says of its colours, as iCCP or sRGB; a profile of the other kind
    // than the colour type (gray for colour, RGB for gray) is left out. Call after the colour
    // type is set.
    Header &withColour(const ColourTag &colour);

    // 8 bits per sample of one to four components written: gray, gray with alpha, RGB, RGB
    // with alpha (the index is the count; 3 is RGB without alpha).
    static Header ofComponents(std::int32_t width, std::int32_t height, int components);
    // Gray of a bit a pixel, for a picture of black and white alone.
    static Header twoLevel(std::int32_t width, std::int32_t height);
};

// The signature, IHDR and the chunks of header that come before the image data.
void writeStart(OutputFile &file, const Header &header);
// One IDAT chunk of compressed image data; a picture's data may take several.
void writeData(OutputFile &file, const std::uint8_t *data, std::size_t size);
// IEND, the last chunk.
void writeEnd(OutputFile &file);
// A whole PNG whose compressed image data is at hand: start, one IDAT chunk, end.
void writeFile(OutputFile &file, const Header &header, const std::uint8_t *data, std::size_t size);

// One chunk with its length and CRC.
void writeChunk(OutputFile &file, const char type[4], const std::uint8_t *data, std::size_t size);

} // namespace tt::imaging::png
