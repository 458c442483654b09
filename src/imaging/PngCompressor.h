#pragma once

#include <cstddef>

#include "imaging/OutputFile.h"
#include "imaging/PngChunkWriter.h"
#include "imaging/PngRows.h"
#include "platform/Result.h"

struct libdeflate_compressor;

namespace tt::imaging {

// How the PNG writers compress a picture's rows into one zlib stream and write the file. Rows
// of up to kWholeBytes are filtered whole into a buffer of the thread's and compressed by
// libdeflate, two to three times faster than zlib and smaller at the same level on nearly
// every real page and image; larger ones, or any when those buffers can't be had, go through
// zlib's streaming deflate at compress()'s settings. The thread keeps its buffers and
// compressors for its next picture.
class PngCompressor {
public:
    static constexpr std::size_t kWholeBytes = std::size_t{64} << 20;
    // libdeflate's level: the fastest lazy-matching level, measured no larger than zlib's
    // level 6 on real pages and images.
    static constexpr int kLevel = 6;
    // The level of page renders (Effort::Quick): libdeflate's greedy levels 2 to 4 made their
    // files a twentieth larger than level 6 beside a renderer's own, level 2 the smallest and
    // fastest of them; level 1 a tenth larger.
    static constexpr int kQuickLevel = 2;
    static constexpr int levelFor(png::Effort effort) {
        return effort == png::Effort::Quick ? kQuickLevel : kLevel;
    }
    // Below this many filtered bytes zlib's compress() may run as well (alsoZlib): its cost is
    // nothing there, and on small pictures libdeflate is often a few bytes larger.
    static constexpr std::size_t kBothBelow = std::size_t{64} << 10;

    // The rows (of at most kWholeBytes) compressed whole at libdeflate's level and the file
    // written: header, one IDAT chunk, IEND. With alsoZlib, rows below kBothBelow are
    // compressed by compress() too and the smaller kept. Refused for memory, with nothing
    // written, when the buffers or the compressor can't be had; refused, with nothing written,
    // when libdeflate gives no data; else the file's status.
    static platform::Result<void> writeWhole(OutputFile &file, const png::Header &header,
                                             const png::Rows &rows, bool alsoZlib = false,
                                             int level = kLevel);

    // The rows filtered a few at a time and fed to one zlib stream with compress()'s
    // parameters (level 6, 15-bit window, memory level 8, default strategy): the output is byte
    // for byte what compress() makes of the whole filtered picture, without holding it. The
    // compressed data is held whole and goes out as one IDAT chunk. Refused for memory when
    // zlib or the buffers can't be had, refused when zlib fails, with nothing written; else
    // the file's status.
    static platform::Result<void> writeStreamed(OutputFile &file, const png::Header &header,
                                                const png::Rows &rows);

    // The thread's libdeflate compressor at level (0 to 12), made on first use; nullptr when it
    // can't be had.
    static libdeflate_compressor *compressorAt(int level);
};

} // namespace tt::imaging
