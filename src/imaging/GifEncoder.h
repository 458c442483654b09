#pragma once

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "imaging/WriteResult.h"

namespace tt::imaging {

// GIF89a through giflib, with a palette of at most 256 colours chosen and dithered by
// libimagequant. Fully transparent pixels get the transparent index; partial alpha is laid over
// white, since GIF knows only one transparent colour.
class GifEncoder {
public:
    // GIF stores either side in 16 bits.
    static constexpr int kMaxSide = 65535;

    static WriteResult encode(const PixmapView &pixmap, OutputFile &out);
};

} // namespace tt::imaging
