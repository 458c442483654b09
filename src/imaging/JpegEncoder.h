#pragma once

#include "imaging/ColourTag.h"
#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "imaging/Resolution.h"
#include "platform/Result.h"

namespace tt::imaging {

// Baseline JPEG through libjpeg-turbo at quality 92 without chroma subsampling (4:4:4). Gray
// pixmaps stay gray; alpha is laid over white, since JPEG has none. A known resolution goes in
// the JFIF header as dots per inch; without one the header says only the aspect (1:1). A colour
// tag's profile goes in APP2 markers.
class JpegEncoder {
public:
    static constexpr int kQuality = 92;
    // JPEG's own limit on either side.
    static constexpr int kMaxSide = 65500;

    static platform::Result<void> encode(const PixmapView &pixmap, OutputFile &out,
                                         const Resolution &resolution = {},
                                         const ColourTag &colour = {});
};

} // namespace tt::imaging
