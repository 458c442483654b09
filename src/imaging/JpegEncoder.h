#pragma once

#include "extraction/OutputFile.h"
#include "extraction/Pixmap.h"
#include "extraction/WriteResult.h"

namespace tt::save {

// Baseline JPEG through libjpeg-turbo at quality 92 without chroma subsampling (4:4:4). Gray
// pixmaps stay gray; alpha is laid over white, since JPEG has none.
class JpegEncoder {
public:
    static constexpr int kQuality = 92;
    // JPEG's own limit on either side.
    static constexpr int kMaxSide = 65500;

    static extraction::WriteResult encode(const extraction::PixmapView &pixmap,
                                          extraction::OutputFile &out);
};

} // namespace tt::save
