#pragma once

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "imaging/WriteResult.h"

namespace tt::imaging {

// PNG through the engine's own PNG writer, which fills the output file's temporary path.
class PngEncoder {
public:
    static WriteResult encode(const PixmapView &pixmap, OutputFile &out);
};

} // namespace tt::imaging
