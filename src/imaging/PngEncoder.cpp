#include "imaging/PngEncoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <libdeflate.h>

#include "imaging/Compositing.h"
#include "imaging/PerThread.h"
#include "imaging/PngFormat.h"
#include "imaging/PngWriter.h"
#include "imaging/ScratchBuffer.h"

namespace tt::imaging {

namespace {

// What a thread keeps between pictures; each compressor is made on the first picture that can
// have it.
struct EncoderScratch {
    libdeflate_compressor *compressor = nullptr, *quick = nullptr;
    ScratchBuffer filtered, compressed;
    ~EncoderScratch() {
        libdeflate_free_compressor(compressor);
        libdeflate_free_compressor(quick);
    }
};

// The thread's compressor at level, made when missing; nullptr when it can't be had.
libdeflate_compressor *compressorAt(libdeflate_compressor *&slot, int level) {
    if (!slot)
        slot = libdeflate_alloc_compressor(level);
    return slot;
}

// Filters a picture of usize bytes of rows into a buffer (fill), compresses it whole and
// writes the file: header (head), then one IDAT chunk. libdeflate compresses only whole
// buffers, but two to three times faster than zlib and no larger at the same level: the
// filtered picture is held once, its compressed form once, both kept by the thread for the
// next picture. False, with nothing written, when the buffers can't be had.
template <typename Fill, typename Head>
bool compressWhole(OutputFile &out, std::size_t usize, Fill fill, Head head) {
    EncoderScratch *scratch = perThread<EncoderScratch>();
    if (!scratch)
        return false;
    libdeflate_compressor *compressor = compressorAt(scratch->compressor, PngEncoder::kLevel);
    const ScratchBuffer::Release releaseFiltered{scratch->filtered},
        releaseCompressed{scratch->compressed};
    std::uint8_t *udata = scratch->filtered.get(usize);
    const std::size_t zsize = compressor ? libdeflate_zlib_compress_bound(compressor, usize) : 0;
    std::uint8_t *zdata = compressor ? scratch->compressed.get(zsize) : nullptr;
    if (!udata || !zdata)
        return false;
    fill(udata);
    const std::size_t zlen = libdeflate_zlib_compress(compressor, udata, usize, zdata, zsize);
    if (zlen == 0 || !out.good())
        return false;
    head();
    png::writeChunk(out, "IDAT", zdata, zlen);
    png::writeChunk(out, "IEND", nullptr, 0);
    return true;
}

// The fewest bits per index that hold every entry (1, 2, 4 or 8).
int bitsFor(int entries) {
    int bits = 1;
    while ((1 << bits) < entries)
        bits *= 2;
    return bits;
}

std::size_t indexedRowBytes(const IndexedView &indexed) {
    return (static_cast<std::size_t>(indexed.w) * bitsFor(indexed.entries) + 7) / 8 + 1;
}

// The palette PNG of indexed, which takesIndexed; false, with nothing written, when the
// buffers can't be had.
bool encodeIndexed(const IndexedView &indexed, OutputFile &out) {
    const int bits = bitsFor(indexed.entries);
    const std::size_t rowBytes = indexedRowBytes(indexed);
    const std::size_t usize = rowBytes * static_cast<std::size_t>(indexed.h);
    const std::int64_t stride = indexed.stride ? indexed.stride : indexed.w;
    const auto last = static_cast<std::uint8_t>(indexed.entries - 1);
    const auto index = [&](std::int64_t y, std::int32_t x) {
        return x < 0 || y < 0 ? std::uint8_t{0} : std::min(indexed.indices[y * stride + x], last);
    };
    // Row y with the given filter (0 None, 1 Sub, 2 Up), its filter byte first.
    const auto writeRow = [&](std::int64_t y, int filter, std::uint8_t *dst) {
        *dst++ = static_cast<std::uint8_t>(filter);
        if (bits == 8) {
            for (std::int32_t x = 0; x < indexed.w; ++x)
                dst[x] = static_cast<std::uint8_t>(index(y, x) - (filter == 1   ? index(y, x - 1)
                                                                  : filter == 2 ? index(y - 1, x)
                                                                                : 0));
            return;
        }
        std::fill(dst, dst + rowBytes - 1, std::uint8_t{0});
        const int perByte = 8 / bits;
        for (std::int32_t x = 0; x < indexed.w; ++x)
            dst[x / perByte] |=
                static_cast<std::uint8_t>(index(y, x) << (8 - bits * (x % perByte + 1)));
    };
    // Eight-bit indices take one filter for the whole picture, the one that compresses a
    // sample of its rows best. Where the palette runs in order, as in a quantised ramp,
    // neighbouring indices are close and a difference filter pays; where it does not, a
    // difference of two indices is noise, and the indices go best as they are. No measure of
    // the bytes alone (their sum, their entropy) told the two apart on real pictures, and
    // libdeflate's level 1 ranked the filters otherwise than the level the file is written at;
    // level 2 ranked them alike. Smaller indices go unfiltered.
    int filter = 0;
    if (bits == 8) {
        constexpr std::int64_t kBlock = 16, kEvery = 128;
        constexpr int kQuickLevel = 2;
        std::vector<std::int64_t> sampled;
        for (std::int64_t y = 0; y < indexed.h; ++y)
            if (y % kEvery < kBlock)
                sampled.push_back(y);
        EncoderScratch *scratch = perThread<EncoderScratch>();
        libdeflate_compressor *quick =
            scratch ? compressorAt(scratch->quick, kQuickLevel) : nullptr;
        std::vector<std::uint8_t> sample(sampled.size() * rowBytes);
        std::vector<std::uint8_t> packed(
            quick ? libdeflate_zlib_compress_bound(quick, sample.size()) : 0);
        std::size_t best = 0;
        for (int candidate = 0; quick && candidate < 3; ++candidate) {
            for (std::size_t i = 0; i < sampled.size(); ++i)
                writeRow(sampled[i], candidate, sample.data() + i * rowBytes);
            const std::size_t size = libdeflate_zlib_compress(quick, sample.data(), sample.size(),
                                                              packed.data(), packed.size());
            if (size > 0 && (candidate == 0 || size < best))
                best = size, filter = candidate;
        }
    }
    const auto fill = [&](std::uint8_t *udata) {
        for (std::int64_t y = 0; y < indexed.h; ++y)
            writeRow(y, filter, udata + y * static_cast<std::int64_t>(rowBytes));
    };
    const auto head = [&] {
        png::writeHeader(out, indexed.w, indexed.h, static_cast<std::uint8_t>(bits), 3);
        std::uint8_t plte[256 * 3];
        for (int i = 0; i < indexed.entries; ++i)
            std::copy_n(indexed.palette + i * 4, 3, plte + i * 3);
        png::writeChunk(out, "PLTE", plte, static_cast<std::size_t>(indexed.entries) * 3);
    };
    return compressWhole(out, usize, fill, head);
}

} // namespace

bool PngEncoder::takesIndexed(const IndexedView &indexed) {
    if (indexed.entries < 1 || indexed.entries > 256 || indexed.w <= 0 || indexed.h <= 0 ||
        !indexed.indices || !indexed.palette ||
        indexedRowBytes(indexed) * static_cast<std::size_t>(indexed.h) > kWholeBytes)
        return false;
    // PLTE alone carries no alpha.
    for (int i = 0; i < indexed.entries; ++i)
        if (indexed.palette[i * 4 + 3] != 255)
            return false;
    return true;
}

platform::Result<void> PngEncoder::encode(const PixmapView &pixmap, OutputFile &out,
                                          const IndexedView &indexed) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return platform::Error::refused(usable.error().message);
    if (takesIndexed(indexed) && indexed.w == pixmap.w && indexed.h == pixmap.h &&
        encodeIndexed(indexed, out))
        return out.status();
    const int n = pixmap.n;
    const bool packable =
        (n == 1 || n == 2 || n == 4) && pixmap.w > 0 && pixmap.h > 0 && pixmap.samples;
    // A picture of black and white alone (a one-bit image) goes out a bit a pixel.
    if (packable && n == 1 && png::isTwoLevel(pixmap)) {
        const std::size_t packedRow = (static_cast<std::size_t>(pixmap.w) + 7) / 8 + 1;
        const std::size_t packedSize = packedRow * static_cast<std::size_t>(pixmap.h);
        if (packedSize <= kWholeBytes &&
            compressWhole(
                out, packedSize,
                [&](std::uint8_t *udata) {
                    for (std::int64_t y = 0; y < pixmap.h; ++y)
                        png::twoLevelRow(pixmap, y, udata + y * packedRow);
                },
                [&] { png::writeHeader(out, pixmap.w, pixmap.h, 1, 0); }))
            return out.status();
    }
    // An opaque picture goes out without its alpha, as gray or RGB: a quarter (a half for
    // gray) fewer bytes to filter and deflate, the same pixels to any reader.
    const bool keepAlpha = packable && n > 1 && hasTransparency(pixmap);
    const int dn = packable && n > 1 && !keepAlpha ? n - 1 : n;
    const std::size_t rowBytes = static_cast<std::size_t>(pixmap.w) * dn + 1;
    const std::size_t usize = rowBytes * static_cast<std::size_t>(pixmap.h);
    if (packable && usize <= kWholeBytes &&
        compressWhole(
            out, usize,
            [&](std::uint8_t *udata) {
                for (std::int64_t y = 0; y < pixmap.h; ++y)
                    png::subFilterRow(pixmap, y, dn, udata + y * rowBytes);
            },
            [&] { png::writeHeader(out, pixmap.w, pixmap.h, dn); }))
        return out.status();
    // Larger pictures, or no memory for the whole buffers: zlib's streaming deflate.
    const platform::Result<void> written = PngWriter::write(pixmap, out, dn == n);
    if (written.ok() || !out.good())
        return out.status();
    if (written.error().kind == platform::ErrorKind::RefusedForMemory)
        return platform::Error::refusedForMemory("not enough memory for the PNG writer");
    return platform::Error::refused("the PNG writer could not encode this picture");
}

} // namespace tt::imaging
