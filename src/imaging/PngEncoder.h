#pragma once

#include "extraction/OutputFile.h"
#include "extraction/Pixmap.h"
#include "extraction/WriteResult.h"

namespace tt::save {

// PNG through the engine's own PNG writer, which fills the output file's temporary path.
class PngEncoder {
public:
    static extraction::WriteResult encode(const extraction::PixmapView &pixmap,
                                          extraction::OutputFile &out);
};

} // namespace tt::save
