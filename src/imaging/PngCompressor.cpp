/*
 * Compresses a picture's filtered rows into one zlib stream held in memory, then hands the
 * finished stream to png::writeFile. Since the file is touched last, a refusal leaves it unwritten
 * and the caller can try another way with the same file. The rows are pulled through rows.fill,
 * either all at once for libdeflate (writeWhole) or in small groups for zlib's deflate
 * (writeStreamed). Both take their buffers from one Scratch per thread, so neither may be
 * re-entered on the same thread from inside a fill.
 */
#include "imaging/PngCompressor.h"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>
#include <zlib.h>

#include "imaging/PerThread.h"
#include "imaging/ScratchBuffer.h"

namespace tt::imaging {

namespace {

constexpr int kLevels = 13; // libdeflate's levels, 0 to 12

// What a thread keeps between pictures: a compressor for each level asked for, made on the
// first picture that asks, and the buffers of the filtered and the compressed rows (second:
// compress()'s answer, for small pictures).
struct Scratch {
    // Indexed by level; a slot stays null until compressorAt fills it, and freeing a null
    // compressor does nothing.
    libdeflate_compressor *compressors[kLevels] = {};
    ScratchBuffer filtered, compressed, second;
    ~Scratch() {
        for (libdeflate_compressor *compressor : compressors)
            libdeflate_free_compressor(compressor);
    }
};

platform::Error noMemory() {
    return platform::Error::refusedForMemory("not enough memory for the PNG writer");
}

platform::Error notCompressed() {
    return platform::Error::refused("cannot compress image data");
}

} // namespace

// The compressor belongs to the thread's Scratch, so a caller must neither free it nor hand it to
// another thread. A level outside the table gives nullptr, just as a lack of memory does.
libdeflate_compressor *PngCompressor::compressorAt(int level) {
    Scratch *scratch = perThread<Scratch>();
    if (!scratch || level < 0 || level >= kLevels)
        return nullptr;
    // A reference, so that the new compressor lands in the table. A failed allocation leaves the
    // slot null, and the next call tries again.
    libdeflate_compressor *&slot = scratch->compressors[level];
    if (!slot)
        slot = libdeflate_alloc_compressor(level);
    return slot;
}

platform::Result<void> PngCompressor::writeWhole(OutputFile &file, const png::Header &header,
                                                 const png::Rows &rows, bool alsoZlib, int level) {
    Scratch *scratch = perThread<Scratch>();
    libdeflate_compressor *compressor = scratch ? compressorAt(level) : nullptr;
    if (!compressor)
        return noMemory();
    const std::size_t usize = rows.bytes();
    std::size_t zsize = libdeflate_zlib_compress_bound(compressor, usize);
    // The buffer must hold either compressor's worst case, because compress()'s answer may be
    // copied over libdeflate's.
    if (alsoZlib)
        zsize = std::max<std::size_t>(zsize, compressBound(usize));
    const ScratchBuffer::Release releaseFiltered{scratch->filtered},
        releaseCompressed{scratch->compressed};
    std::uint8_t *udata = scratch->filtered.get(usize);
    std::uint8_t *zdata = scratch->compressed.get(zsize);
    // Optional: when this buffer can't be had, second is null and libdeflate's answer stands
    // alone, so the check below leaves it out.
    std::uint8_t *second = alsoZlib && usize < kBothBelow ? scratch->second.get(zsize) : nullptr;
    if (!udata || !zdata)
        return noMemory();
    // Row y starts at y * rowBytes, filter byte included: with 301 bytes a row, row 2 starts at
    // 602.
    for (std::int64_t y = 0; y < rows.count; ++y)
        rows.fill(y, udata + static_cast<std::size_t>(y) * rows.rowBytes);
    std::size_t zlen = libdeflate_zlib_compress(compressor, udata, usize, zdata, zsize);
    if (second) {
        // Goes in as the room in second and comes back as the size compress() used.
        uLongf length = zsize;
        // A zlen of 0 means libdeflate gave nothing, and then any result of compress() is taken;
        // on equal sizes libdeflate's stays.
        if (compress(second, &length, udata, usize) == Z_OK && (zlen == 0 || length < zlen)) {
            std::memcpy(zdata, second, length);
            zlen = length;
        }
    }
    if (zlen == 0)
        return notCompressed();
    if (file.good())
        png::writeFile(file, header, zdata, zlen);
    return file.status();
}

platform::Result<void> PngCompressor::writeStreamed(OutputFile &file, const png::Header &header,
                                                    const png::Rows &rows) {
    const std::size_t rowBytes = rows.rowBytes;
    const std::size_t h = static_cast<std::size_t>(rows.count);
    const std::size_t usize = rows.bytes();
    // The compressed buffer is zlib's worst case for the whole filtered picture.
    std::size_t zsize = usize + usize / 4096 + usize / 16384 + usize / 33554432 + 13;
    // compressBound covers zlib's own worst case when it exceeds the classic estimate.
    zsize = std::max<std::size_t>(zsize, compressBound(usize));

    // About 64 KiB of rows at a time: at 2401 bytes a row, 65536 / 2401 gives 27 rows. A row
    // longer than 64 KiB would give 0 and the loop would never advance, hence the minimum of 1.
    // rowBytes must not be 0.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (std::size_t{1} << 16) / rowBytes);
    Scratch *scratch = perThread<Scratch>();
    if (!scratch)
        return noMemory();
    const ScratchBuffer::Release releaseFiltered{scratch->filtered},
        releaseCompressed{scratch->compressed};
    std::uint8_t *udata = scratch->filtered.get(rowsPerChunk * rowBytes);
    std::uint8_t *zdata = scratch->compressed.get(zsize);
    if (!udata || !zdata)
        return noMemory();

    // Started after the buffers are in hand, so the returns above have no stream to end.
    z_stream zs{};
    // zlib refuses to start only for want of memory.
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        return noMemory();
    // Set once: deflate moves next_out along by itself, and outLeft counts the room that remains
    // over all calls.
    zs.next_out = zdata;
    std::size_t outLeft = zsize;
    int status = Z_OK;
    // With 100 rows in groups of 27 the groups start at 0, 27, 54 and 81, the last holding 19. A
    // picture of no rows skips the loop, leaves status at Z_OK and is refused below.
    for (std::size_t first = 0; first < h && status == Z_OK; first += rowsPerChunk) {
        const std::size_t count = std::min(rowsPerChunk, h - first);
        for (std::size_t r = 0; r < count; ++r)
            rows.fill(static_cast<std::int64_t>(first + r), udata + r * rowBytes);
        const bool last = first + count == h;
        // The next group overwrites udata, so the inner loop must use up all of this input before
        // it ends normally.
        zs.next_in = udata;
        std::size_t inLeft = count * rowBytes;
        // zlib counts in 32-bit units: feed and drain in slices it can take.
        constexpr std::size_t kSlice = std::size_t{1} << 30;
        do {
            const std::size_t in = std::min(inLeft, kSlice);
            const std::size_t out = std::min(outLeft, kSlice);
            zs.avail_in = static_cast<uInt>(in);
            zs.avail_out = static_cast<uInt>(out);
            // Z_FINISH goes with the slice that holds the last of the input. If deflate needs
            // further calls after that, in and inLeft are both 0 and it is passed again, as zlib
            // requires until the stream ends.
            status = deflate(&zs, (last && in == inLeft) ? Z_FINISH : Z_NO_FLUSH);
            // avail_in and avail_out come back as what was left unused, so the differences are
            // what this call took and produced.
            inLeft -= in - zs.avail_in;
            outLeft -= out - zs.avail_out;
        } while (status == Z_OK && (inLeft > 0 || (last && outLeft > 0)));
    }
    const std::size_t zlen = zsize - outLeft;
    // Comes before the status check, so that zlib's state is freed on failure too.
    deflateEnd(&zs);
    // Z_STREAM_END alone says the stream is complete with its checksum; Z_OK here would mean a
    // truncated one.
    if (status != Z_STREAM_END)
        return notCompressed();
    if (file.good())
        png::writeFile(file, header, zdata, zlen);
    return file.status();
}

} // namespace tt::imaging
