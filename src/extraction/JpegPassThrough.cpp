#include "extraction/JpegPassThrough.h"

namespace tt::extraction {

bool isBaselineJpeg(std::span<const std::uint8_t> bytes, int components, int width, int height) {
    const std::size_t size = bytes.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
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
        if (marker == 0xD9 || marker == 0xDA) // end of image, or scan data before any frame
            return false;
        const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (marker != 0xC0 || length < 8)
                return false;
            const std::uint8_t *sof = bytes.data() + pos + 4;
            const int precision = sof[0];
            const int h = (sof[1] << 8) | sof[2];
            const int w = (sof[3] << 8) | sof[4];
            const int nc = sof[5];
            return precision == 8 && w == width && h == height && nc == components &&
                   length == 8 + 3 * std::size_t(nc);
        }
        pos += 2 + length;
    }
    return false;
}

} // namespace tt::extraction
