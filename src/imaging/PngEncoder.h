#pragma once

#include <cstddef>

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "platform/Result.h"

namespace tt::imaging {

// PNG for the save run: the same file layout as the engine's PNG writer (every row with the Sub
// filter), with alpha only when some pixel is not opaque, and a bit a pixel for a gray picture
// of black and white alone; compressed by libdeflate when the filtered picture fits
// kWholeBytes and by the writer's streaming zlib above.
class PngEncoder {
public:
    static constexpr std::size_t kWholeBytes = std::size_t{64} << 20;
    // libdeflate's level: measured no larger than zlib's level 6 on real pages and images.
    static constexpr int kLevel = 6;

    // With indexed, the same picture told by palette indices, it goes out as a palette PNG
    // (colour type 3, as few bits per index as its entries need) where that form takes it
    // (takesIndexed): the same pixels in a third of the bytes to deflate, or less.
    static platform::Result<void> encode(const PixmapView &pixmap, OutputFile &out,
                                         const IndexedView &indexed = {});

    // An opaque palette of at most 256 entries whose rows fit kWholeBytes.
    static bool takesIndexed(const IndexedView &indexed);
};

} // namespace tt::imaging
