#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"

namespace tt::imaging {

// The engine's PNG writer: 8-bit gray, gray with alpha or RGB with alpha (one, two or four
// components), every row with the Sub filter, one zlib stream in one IDAT chunk. A filtered
// picture of up to kWholeBytes is compressed whole by libdeflate, a small one also by zlib's
// compress() with the smaller kept; a larger one goes through zlib's streaming deflate at
// compress()'s settings.
class PngWriter {
public:
    static constexpr std::size_t kWholeBytes = std::size_t{64} << 20;
    // libdeflate's level: the fastest lazy-matching level, two to three times faster than
    // zlib's level 6 and smaller on nearly every real page and image.
    static constexpr int kLevel = 6;
    // Below this many filtered bytes compress() runs as well: its cost is nothing there, and
    // on small pictures libdeflate is often a few bytes larger.
    static constexpr std::size_t kBothBelow = std::size_t{64} << 10;

    // 0 on success, -1 on refusal or failure (with a trace line on standard error); a failed
    // write leaves no file behind and an existing file as it was.
    static std::int32_t write(const PixmapView &pixmap, const std::filesystem::path &output,
                              bool keep_alpha);
    // Into a file under construction, which the caller publishes or commits: refused (with a
    // trace line) when the picture can't be written as PNG, refused for memory when the
    // encoder's buffers can't be had, the file's failure when a write failed.
    static platform::Result<void> write(const PixmapView &pixmap, OutputFile &output,
                                        bool keep_alpha);
};

} // namespace tt::imaging
