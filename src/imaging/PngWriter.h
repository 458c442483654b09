#pragma once

#include <cstdint>
#include <filesystem>

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "imaging/PngCompressor.h"
#include "imaging/Trace.h"
#include "platform/Result.h"

namespace tt::imaging {

// The engine's PNG writer: 8-bit gray, gray with alpha or RGB with alpha (one, two or four
// components), every row with the Sub filter, one zlib stream in one IDAT chunk, compressed as
// PngCompressor does, a small picture also by zlib's compress() with the smaller kept. Its
// trace lines name the place the caller gives (where).
class PngWriter {
public:
    // 0 on success, -1 on refusal or failure (with a trace line on standard error); a failed
    // write leaves no file behind and an existing file as it was. level is libdeflate's for
    // rows compressed whole (see PngCompressor).
    static std::int32_t write(const PixmapView &pixmap, const std::filesystem::path &output,
                              bool keep_alpha, const TraceSource &where,
                              int level = PngCompressor::kLevel);
    // Into a file under construction, which the caller publishes or commits: refused (with a
    // trace line) when the picture can't be written as PNG, refused for memory when the
    // encoder's buffers can't be had, the file's failure when a write failed.
    static platform::Result<void> write(const PixmapView &pixmap, OutputFile &output,
                                        bool keep_alpha, const TraceSource &where,
                                        int level = PngCompressor::kLevel);
};

} // namespace tt::imaging
