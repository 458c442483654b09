#pragma once

#include "imaging/ColourTag.h"
#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "imaging/PngRows.h"
#include "imaging/Resolution.h"
#include "platform/Result.h"

namespace tt::imaging {

// PNG for the save run: the file layout of the engine's PNG writer, each row with the filter
// png::bestFilterRow picks for it (the engine's writer: Sub on every row); with alpha only when
// some pixel is not opaque, as gray when every pixel is a gray, as a palette when an opaque
// colour picture has few colours, and a bit a pixel for a gray picture of black and white
// alone; compressed as PngCompressor does.
class PngEncoder {
public:
    // With indexed, the same picture told by palette indices, it goes out as a palette PNG
    // (colour type 3, as few bits per index as its entries need) where that form takes it
    // (takesIndexed): the same pixels in a third of the bytes to deflate, or less. A known
    // resolution goes out as pHYs, the colour tag as iCCP or sRGB. effort Quick (page renders)
    // trades a few percent of the file's size for speed (png::Effort).
    static platform::Result<void> encode(const PixmapView &pixmap, OutputFile &out,
                                         const IndexedView &indexed = {},
                                         const Resolution &resolution = {},
                                         const ColourTag &colour = {},
                                         png::Effort effort = png::Effort::Full);

    // A picture of 16 bits a sample, gray or RGB (n = 1 or 3, two bytes a sample, most
    // significant first), as a PNG of that depth: each row with its best filter over whole
    // pixels.
    static platform::Result<void> encodeDeep(const PixmapView &deep, OutputFile &out,
                                             const Resolution &resolution = {},
                                             const ColourTag &colour = {});

    // An opaque palette of at most 256 entries whose rows fit PngCompressor::kWholeBytes.
    static bool takesIndexed(const IndexedView &indexed);
};

} // namespace tt::imaging
