#pragma once

#include <cstdint>
#include <filesystem>

#include "imaging/Pixmap.h"
#include "imaging/Trace.h"

namespace tt::imaging {

// The engine's PAM writer, for rasters of more components than PNG takes. Its trace lines name
// the place the caller gives (where).
class PamWriter {
public:
    // 0 on success, -1 on failure (with a trace line on standard error); a failed write
    // leaves no file behind and an existing file as it was.
    static std::int32_t write(const PixmapView &pixmap, const std::filesystem::path &output,
                              bool keep_alpha, const TraceSource &where);
};

} // namespace tt::imaging
