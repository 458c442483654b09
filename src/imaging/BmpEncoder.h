#pragma once

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "imaging/Resolution.h"
#include "platform/Result.h"

namespace tt::imaging {

// Uncompressed 24-bit BMP (BITMAPINFOHEADER): rows bottom-up, BGR, each row padded to four
// bytes; alpha is laid over white, gray is written as equal BGR. The resolution goes in the
// header as pixels per metre, 0 (unknown) when the picture has none.
class BmpEncoder {
public:
    static platform::Result<void> encode(const PixmapView &pixmap, OutputFile &out,
                                         const Resolution &resolution = {});
};

} // namespace tt::imaging
