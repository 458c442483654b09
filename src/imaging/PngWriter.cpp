#include "imaging/PngWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

#include "imaging/PerThread.h"
#include "imaging/PngFormat.h"
#include "imaging/ScratchBuffer.h"
#include "imaging/Trace.h"

namespace fs = std::filesystem;

namespace tt::imaging {

namespace {

// What a thread keeps between pictures for whole-picture compression; the compressor is made
// on the first picture that can have it.
struct WholeScratch {
    libdeflate_compressor *compressor = nullptr;
    ScratchBuffer filtered, compressed, second;
    ~WholeScratch() { libdeflate_free_compressor(compressor); }
};

struct StreamScratch {
    ScratchBuffer filtered, compressed;
};

void writeFile(OutputFile &file, const PixmapView &pixmap, int dn, const std::uint8_t *zdata,
               std::size_t zlen) {
    png::writeHeader(file, pixmap.w, pixmap.h, dn);
    png::writeChunk(file, "IDAT", zdata, zlen);
    png::writeChunk(file, "IEND", nullptr, 0);
}

// The whole filtered picture compressed by libdeflate, and by compress() too when it is small;
// false when the buffers can't be had, and the caller streams instead.
bool writeWhole(const PixmapView &pixmap, int dn, std::size_t rowBytes, OutputFile &file,
                bool &compressed) {
    WholeScratch *scratch = perThread<WholeScratch>();
    if (!scratch)
        return false;
    if (!scratch->compressor)
        scratch->compressor = libdeflate_alloc_compressor(PngWriter::kLevel);
    libdeflate_compressor *compressor = scratch->compressor;
    if (!compressor)
        return false;
    const std::size_t usize = rowBytes * static_cast<std::size_t>(pixmap.h);
    const std::size_t zsize = std::max<std::size_t>(
        libdeflate_zlib_compress_bound(compressor, usize), compressBound(usize));
    const ScratchBuffer::Release releaseFiltered{scratch->filtered},
        releaseCompressed{scratch->compressed};
    std::uint8_t *udata = scratch->filtered.get(usize);
    std::uint8_t *zdata = scratch->compressed.get(zsize);
    std::uint8_t *second = usize < PngWriter::kBothBelow ? scratch->second.get(zsize) : nullptr;
    if (!udata || !zdata)
        return false;
    for (std::int64_t y = 0; y < pixmap.h; ++y)
        png::subFilterRow(pixmap, y, dn, udata + y * rowBytes);
    std::size_t zlen = libdeflate_zlib_compress(compressor, udata, usize, zdata, zsize);
    if (second) {
        uLongf length = zsize;
        if (compress(second, &length, udata, usize) == Z_OK && (zlen == 0 || length < zlen)) {
            std::memcpy(zdata, second, length);
            zlen = length;
        }
    }
    compressed = zlen > 0;
    if (compressed && file.good())
        writeFile(file, pixmap, dn, zdata, zlen);
    return true;
}

} // namespace

std::int32_t PngWriter::write(const PixmapView &pixmap, const fs::path &output, bool keep_alpha) {
    OutputFile file = OutputFile::replacing(output);
    if (!file.good())
        return -1; // a file that can't be created fails without a trace line
    if (!write(pixmap, file, keep_alpha).ok() && file.good())
        return -1; // refused, already traced
    if (!file.commit().ok()) {
        trace("CPDFMgmtcls::write_png", "cannot write file '%s': %s", output.c_str(),
              std::strerror(file.status().error().code));
        return -1;
    }
    return 0;
}

platform::Result<void> PngWriter::write(const PixmapView &pixmap, OutputFile &file,
                                        bool keep_alpha) {
    const auto refuse = [](const char *why) {
        trace("CPDFMgmtcls::write_png", "%s", why);
        return platform::Error::refused(why);
    };
    const int n = pixmap.n;
    if (n != 1 && n != 2 && n != 4)
        return refuse("pixmap must be grayscale or rgb to write as png");
    // A PNG must have at least one pixel; an empty file would pass for a picture.
    if (pixmap.w <= 0 || pixmap.h <= 0 || !pixmap.samples)
        return refuse("cannot write an empty image as png");
    const int dn = (!keep_alpha && n > 1) ? n - 1 : n;
    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::size_t h = static_cast<std::size_t>(pixmap.h);
    const std::size_t rowBytes = w * dn + 1;
    const std::size_t usize = rowBytes * h;
    if (usize <= kWholeBytes) {
        bool compressed = false;
        if (writeWhole(pixmap, dn, rowBytes, file, compressed)) {
            if (!compressed)
                return refuse("cannot compress image data");
            return file.status();
        }
    }
    // The compressed buffer is zlib's worst case for the whole filtered image.
    std::size_t zsize = usize + usize / 4096 + usize / 16384 + usize / 33554432 + 13;
    // compressBound covers zlib's own worst case when it exceeds the classic estimate.
    zsize = std::max<std::size_t>(zsize, compressBound(usize));

    // The rows are filtered a few at a time into a small buffer and fed to one zlib stream
    // with compress()'s parameters (level 6, 15-bit window, memory level 8, default
    // strategy): the output is byte for byte what compress() makes of the whole filtered
    // image, without holding it. Both buffers stay with the thread for the next picture.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (std::size_t{1} << 16) / rowBytes);
    StreamScratch *scratch = perThread<StreamScratch>();
    const platform::Error noMemory =
        platform::Error::refusedForMemory("not enough memory for the PNG writer");
    if (!scratch)
        return noMemory;
    const ScratchBuffer::Release releaseFiltered{scratch->filtered},
        releaseCompressed{scratch->compressed};
    std::uint8_t *udata = scratch->filtered.get(rowsPerChunk * rowBytes);
    std::uint8_t *zdata = scratch->compressed.get(zsize);
    if (!udata || !zdata)
        return noMemory;

    z_stream zs{};
    // zlib refuses to start only for want of memory.
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        return noMemory;
    zs.next_out = zdata;
    std::size_t outLeft = zsize;
    int status = Z_OK;
    for (std::size_t first = 0; first < h && status == Z_OK; first += rowsPerChunk) {
        const std::size_t rows = std::min(rowsPerChunk, h - first);
        for (std::size_t r = 0; r < rows; ++r)
            png::subFilterRow(pixmap, static_cast<std::int64_t>(first + r), dn,
                              udata + r * rowBytes);
        const bool last = first + rows == h;
        zs.next_in = udata;
        std::size_t inLeft = rows * rowBytes;
        // zlib counts in 32-bit units: feed and drain in slices it can take.
        constexpr std::size_t kSlice = std::size_t{1} << 30;
        do {
            const std::size_t in = std::min(inLeft, kSlice);
            const std::size_t out = std::min(outLeft, kSlice);
            zs.avail_in = static_cast<uInt>(in);
            zs.avail_out = static_cast<uInt>(out);
            status = deflate(&zs, (last && in == inLeft) ? Z_FINISH : Z_NO_FLUSH);
            inLeft -= in - zs.avail_in;
            outLeft -= out - zs.avail_out;
        } while (status == Z_OK && (inLeft > 0 || (last && outLeft > 0)));
    }
    const std::size_t zlen = zsize - outLeft;
    deflateEnd(&zs);
    if (status != Z_STREAM_END)
        return refuse("cannot compress image data");
    if (!file.good())
        return file.status();
    writeFile(file, pixmap, dn, zdata, zlen);
    return file.status();
}

} // namespace tt::imaging
