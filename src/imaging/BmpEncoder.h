#pragma once

#include "extraction/OutputFile.h"
#include "extraction/Pixmap.h"
#include "extraction/WriteResult.h"

namespace tt::save {

// Uncompressed 24-bit BMP (BITMAPINFOHEADER): rows bottom-up, BGR, each row padded to four
// bytes; alpha is laid over white, gray is written as equal BGR.
class BmpEncoder {
public:
    static extraction::WriteResult encode(const extraction::PixmapView &pixmap,
                                          extraction::OutputFile &out);
};

} // namespace tt::save
