#pragma once

#include "extraction/Pixmap.h"
#include "save/OutputFile.h"
#include "save/WriteResult.h"

namespace tt::save {

// Uncompressed 24-bit BMP (BITMAPINFOHEADER): rows bottom-up, BGR, each row padded to four
// bytes; alpha is laid over white, gray is written as equal BGR.
class BmpEncoder {
public:
    static WriteResult encode(const extraction::PixmapView &pixmap, OutputFile &out);
};

} // namespace tt::save
