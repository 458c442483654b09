#pragma once

#include "extraction/Pixmap.h"
#include "save/OutputFile.h"
#include "save/WriteResult.h"

namespace tt::save {

// Baseline JPEG through libjpeg-turbo at quality 92 without chroma subsampling (4:4:4). Gray
// pixmaps stay gray; alpha is laid over white, since JPEG has none.
class JpegEncoder {
public:
    static constexpr int kQuality = 92;
    // JPEG's own limit on either side.
    static constexpr int kMaxSide = 65500;

    static WriteResult encode(const extraction::PixmapView &pixmap, OutputFile &out);
};

} // namespace tt::save
