#pragma once

#include "extraction/Pixmap.h"
#include "save/OutputFile.h"
#include "save/WriteResult.h"

namespace tt::save {

// PNG through the engine's own PNG writer, which fills the output file's temporary path.
class PngEncoder {
public:
    static WriteResult encode(const extraction::PixmapView &pixmap, OutputFile &out);
};

} // namespace tt::save
