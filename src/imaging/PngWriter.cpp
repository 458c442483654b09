#include "imaging/PngWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "imaging/Trace.h"

namespace fs = std::filesystem;

namespace tt::imaging {

namespace {

void putBigEndian(std::uint8_t *out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

void writeChunk(OutputFile &file, const char type[4], const std::uint8_t *data, std::size_t size) {
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (size) // a null buffer would restart the CRC
        crc = crc32_z(crc, data, size);
    std::uint8_t tail[4];
    putBigEndian(tail, static_cast<std::uint32_t>(crc));
    file.write(head, sizeof head);
    if (size)
        file.write(data, size);
    file.write(tail, sizeof tail);
}

// dst[i] = src[i] - src[i - step] for step <= i < count, sixteen bytes at a time.
void subtractLeft(std::uint8_t *dst, const std::uint8_t *src, std::size_t step, std::size_t count) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    std::size_t i = step;
    for (; i + 16 <= count; i += 16) {
        Bytes16 here, left;
        std::memcpy(&here, src + i, 16);
        std::memcpy(&left, src + i - step, 16);
        const Bytes16 difference = here - left;
        std::memcpy(dst + i, &difference, 16);
    }
    for (; i < count; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] - src[i - step]);
}

// A buffer kept by its thread between pictures; one beyond kKeep bytes is given back after
// use, so a single huge picture does not pin its memory for the rest of the run.
class ScratchBuffer {
public:
    static constexpr std::size_t kKeep = std::size_t{64} << 20;
    struct Release {
        ScratchBuffer &buffer;
        ~Release() {
            if (buffer.m_size > kKeep)
                buffer.reset();
        }
    };
    ~ScratchBuffer() { reset(); }
    // At least size bytes, uninitialised; nullptr when they can't be had.
    std::uint8_t *get(std::size_t size) {
        if (size > m_size) {
            reset();
            m_data = static_cast<std::uint8_t *>(std::malloc(size));
            m_size = m_data ? size : 0;
        }
        return m_data;
    }
    void reset() {
        std::free(m_data);
        m_data = nullptr;
        m_size = 0;
    }

private:
    std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace

std::int32_t PngWriter::write(const PixmapView &pixmap, const fs::path &output, bool keep_alpha) {
    OutputFile file = OutputFile::replacing(output);
    if (!file.good())
        return -1; // a file that can't be created fails without a trace line
    if (write(pixmap, file, keep_alpha) != 0 && file.good())
        return -1; // refused, already traced
    if (!file.commit().ok()) {
        trace("CPDFMgmtcls::write_png", "cannot write file '%s': %s", output.c_str(),
              std::strerror(file.status().error));
        return -1;
    }
    return 0;
}

std::int32_t PngWriter::write(const PixmapView &pixmap, OutputFile &file, bool keep_alpha) {
    const int n = pixmap.n;
    if (n != 1 && n != 2 && n != 4) {
        trace("CPDFMgmtcls::write_png", "pixmap must be grayscale or rgb to write as png");
        return -1;
    }
    if (pixmap.w <= 0 || pixmap.h <= 0 || !pixmap.samples) {
        // A PNG must have at least one pixel; an empty file would pass for a picture.
        trace("CPDFMgmtcls::write_png", "cannot write an empty image as png");
        return -1;
    }
    const int dn = (!keep_alpha && n > 1) ? n - 1 : n;
    static constexpr std::uint8_t kColorType[5] = {0, 0, 4, 2, 6};
    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::size_t h = static_cast<std::size_t>(pixmap.h);
    const std::size_t rowBytes = w * dn + 1;
    const std::size_t usize = rowBytes * h;
    // The compressed buffer is zlib's worst case for the whole filtered image.
    std::size_t zsize = usize + usize / 4096 + usize / 16384 + usize / 33554432 + 13;
    // compressBound covers zlib's own worst case when it exceeds the classic estimate.
    zsize = std::max<std::size_t>(zsize, compressBound(usize));

    // The rows are filtered a few at a time into a small buffer and fed to one zlib stream
    // with compress()'s parameters (level 6, 15-bit window, memory level 8, default
    // strategy): the output is byte for byte what compress() makes of the whole filtered
    // image, without holding it. Both buffers stay with the thread for the next picture.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (std::size_t{1} << 16) / rowBytes);
    thread_local ScratchBuffer filteredBuffer, compressedBuffer;
    const ScratchBuffer::Release releaseFiltered{filteredBuffer},
        releaseCompressed{compressedBuffer};
    std::uint8_t *udata = filteredBuffer.get(rowsPerChunk * rowBytes);
    std::uint8_t *zdata = compressedBuffer.get(zsize);
    if (!udata || !zdata)
        return -1;

    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        trace("CPDFMgmtcls::write_png", "cannot compress image data");
        return -1;
    }
    zs.next_out = zdata;
    std::size_t outLeft = zsize;
    int status = Z_OK;
    const std::int64_t stride = pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(w) * n;
    for (std::size_t first = 0; first < h && status == Z_OK; first += rowsPerChunk) {
        const std::size_t rows = std::min(rowsPerChunk, h - first);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t *src =
                pixmap.samples + static_cast<std::int64_t>(first + r) * stride;
            std::uint8_t *dst = udata + r * rowBytes;
            *dst++ = 1; // Sub filter
            for (int k = 0; k < dn; ++k)
                dst[k] = src[k];
            if (dn == n) {
                // Packed rows: the left neighbour of every byte is dn bytes back.
                subtractLeft(dst, src, static_cast<std::size_t>(dn), w * dn);
            } else {
                for (std::size_t x = 1; x < w; ++x) {
                    const std::uint8_t *s = src + x * n;
                    std::uint8_t *d = dst + x * dn;
                    for (int k = 0; k < dn; ++k)
                        d[k] = static_cast<std::uint8_t>(s[k] - s[k - n]);
                }
            }
        }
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
    if (status != Z_STREAM_END) {
        trace("CPDFMgmtcls::write_png", "cannot compress image data");
        return -1;
    }
    if (!file.good())
        return -1;
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t ihdr[13];
    putBigEndian(ihdr, static_cast<std::uint32_t>(pixmap.w));
    putBigEndian(ihdr + 4, static_cast<std::uint32_t>(pixmap.h));
    ihdr[8] = 8;
    ihdr[9] = kColorType[dn];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    file.write(kSignature, sizeof kSignature);
    writeChunk(file, "IHDR", ihdr, sizeof ihdr);
    writeChunk(file, "IDAT", zdata, zlen);
    writeChunk(file, "IEND", nullptr, 0);
    return file.good() ? 0 : -1;
}

} // namespace tt::imaging
