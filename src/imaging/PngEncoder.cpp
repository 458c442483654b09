#include "imaging/PngEncoder.h"

#include <memory>

#include <libdeflate.h>

#include "imaging/Compositing.h"
#include "imaging/PngFormat.h"
#include "imaging/PngWriter.h"
#include "imaging/ScratchBuffer.h"

namespace tt::imaging {

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

} // namespace

WriteResult PngEncoder::encode(const PixmapView &pixmap, OutputFile &out) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return WriteResult::refused(usable.error().message);
    const int n = pixmap.n;
    const bool packable =
        (n == 1 || n == 2 || n == 4) && pixmap.w > 0 && pixmap.h > 0 && pixmap.samples;
    // An opaque picture goes out without its alpha, as gray or RGB: a quarter (a half for
    // gray) fewer bytes to filter and deflate, the same pixels to any reader.
    const bool keepAlpha = packable && n > 1 && hasTransparency(pixmap);
    const int dn = packable && n > 1 && !keepAlpha ? n - 1 : n;
    const std::size_t rowBytes = static_cast<std::size_t>(pixmap.w) * dn + 1;
    const std::size_t usize = rowBytes * static_cast<std::size_t>(pixmap.h);
    if (packable && usize <= kWholeBytes) {
        // libdeflate compresses only whole buffers, but two to three times faster than zlib
        // and no larger at the same level: the filtered picture is held once, its compressed
        // form once, both kept by the thread for the next picture.
        thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
            libdeflate_alloc_compressor(kLevel));
        thread_local ScratchBuffer filteredBuffer, compressedBuffer;
        const ScratchBuffer::Release releaseFiltered{filteredBuffer},
            releaseCompressed{compressedBuffer};
        std::uint8_t *udata = filteredBuffer.get(usize);
        const std::size_t zsize =
            compressor ? libdeflate_zlib_compress_bound(compressor.get(), usize) : 0;
        std::uint8_t *zdata = compressor ? compressedBuffer.get(zsize) : nullptr;
        if (udata && zdata) {
            for (std::int64_t y = 0; y < pixmap.h; ++y)
                png::subFilterRow(pixmap, y, dn, udata + y * rowBytes);
            const std::size_t zlen =
                libdeflate_zlib_compress(compressor.get(), udata, usize, zdata, zsize);
            if (zlen > 0 && out.good()) {
                png::writeHeader(out, pixmap.w, pixmap.h, dn);
                png::writeChunk(out, "IDAT", zdata, zlen);
                png::writeChunk(out, "IEND", nullptr, 0);
                return out.status();
            }
        }
    }
    // Larger pictures, or no memory for the whole buffers: zlib's streaming deflate.
    if (PngWriter::write(pixmap, out, dn == n) == 0 || !out.good())
        return out.status();
    return WriteResult::refused("the PNG writer could not encode this picture");
}

} // namespace tt::imaging
