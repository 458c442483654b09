#pragma once

#include <cstdint>
#include <filesystem>

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"

namespace tt::imaging {

// The engine's PNG writer: 8-bit gray, gray with alpha or RGB with alpha (one, two or four
// components), every row with the Sub filter, one zlib stream at compress()'s settings.
class PngWriter {
public:
    // 0 on success, -1 on refusal or failure (with a trace line on standard error); a failed
    // write leaves no file behind and an existing file as it was.
    static std::int32_t write(const PixmapView &pixmap, const std::filesystem::path &output,
                              bool keep_alpha);
    // Into a file under construction, which the caller publishes or commits; -1 when the
    // picture is refused or a write failed (the file's status tells which).
    static std::int32_t write(const PixmapView &pixmap, OutputFile &output, bool keep_alpha);
};

} // namespace tt::imaging
