/*
 * Walks the marker segments of a JPEG stream up to its scan, without decoding pixels, to read the
 * frame header and note an Adobe segment. isBaselineJpeg() then compares that header with the form
 * and size its caller expects.
 */
#include "extraction/JpegPassThrough.h"

#include <cstring>

namespace tt::extraction {

namespace {

bool isAdobeSegment(const std::uint8_t *marker, std::size_t length) {
    // length counts its own two bytes, so 7 is the least that holds the five letters; the caller
    // has checked that the segment fits in the data.
    return marker[1] == 0xEE && length >= 7 && std::memcmp(marker + 4, "Adobe", 5) == 0;
}

} // namespace

bool readJpegFrame(std::span<const std::uint8_t> bytes, JpegFrame &frame) {
    const std::size_t size = bytes.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    frame = {};
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (bytes[pos] != 0xFF)
            return false;
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length field
            pos += 2;
            continue;
        }
        // Reaching the scan is a success only if a frame header came before it.
        if (marker == 0xD9 || marker == 0xDA) // end of image, or the scan
            return frame.marker != 0;
        const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            return frame.marker != 0;
        if (isAdobeSegment(bytes.data() + pos, length))
            frame.adobe = true;
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            if (frame.marker != 0) // a second frame: hierarchical coding
                return false;
            const std::uint8_t *sof = bytes.data() + pos + 4;
            // Two length bytes, six fixed bytes and three per component: a three-component frame
            // has length 8 + 3 * 3 = 17. The first test keeps sof[5] inside the segment.
            if (length < 8 || length != 8 + 3 * std::size_t(sof[5]))
                return false;
            frame.marker = marker;
            frame.precision = sof[0];
            frame.height = (sof[1] << 8) | sof[2];
            frame.width = (sof[3] << 8) | sof[4];
            frame.components = sof[5];
        }
        pos += 2 + length;
    }
    return frame.marker != 0;
}

bool isBaselineJpeg(std::span<const std::uint8_t> bytes, int components, int width, int height) {
    JpegFrame frame;
    return readJpegFrame(bytes, frame) && frame.marker == 0xC0 && frame.precision == 8 &&
           frame.width == width && frame.height == height && frame.components == components;
}

} // namespace tt::extraction
