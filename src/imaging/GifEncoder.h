#pragma once

#include "extraction/OutputFile.h"
#include "extraction/Pixmap.h"
#include "extraction/WriteResult.h"

namespace tt::save {

// GIF89a through giflib, with a palette of at most 256 colours chosen and dithered by
// libimagequant. Fully transparent pixels get the transparent index; partial alpha is laid over
// white, since GIF knows only one transparent colour.
class GifEncoder {
public:
    // GIF stores either side in 16 bits.
    static constexpr int kMaxSide = 65535;

    static extraction::WriteResult encode(const extraction::PixmapView &pixmap,
                                          extraction::OutputFile &out);
};

} // namespace tt::save
