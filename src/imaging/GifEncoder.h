#pragma once

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "platform/Result.h"

namespace tt::imaging {

// GIF87a, or GIF89a when the picture has a transparent colour, with an LZW coder of its own. A
// picture of at most 256 colours keeps them exactly; one with more gets a palette chosen by
// libimagequant and is mapped onto it with ordered dithering where no entry matches. Fully
// transparent pixels get the transparent index, an entry of its own; partial alpha is laid over
// white, since GIF knows only one transparent colour.
class GifEncoder {
public:
    // GIF stores either side in 16 bits.
    static constexpr int kMaxSide = 65535;
    // libimagequant's speed (1 slowest and best, 10 fastest): the fastest that keeps the
    // dithered result free of visible banding, a quarter of the time of the default 4.
    static constexpr int kQuantizerSpeed = 8;

    static platform::Result<void> encode(const PixmapView &pixmap, OutputFile &out);
};

} // namespace tt::imaging
