#pragma once

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "platform/Result.h"

namespace tt::imaging {

// Uncompressed 24-bit BMP (BITMAPINFOHEADER): rows bottom-up, BGR, each row padded to four
// bytes; alpha is laid over white, gray is written as equal BGR.
class BmpEncoder {
public:
    static platform::Result<void> encode(const PixmapView &pixmap, OutputFile &out);
};

} // namespace tt::imaging
