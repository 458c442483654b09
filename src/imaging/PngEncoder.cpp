#include "imaging/PngEncoder.h"

#include <algorithm>
#include <vector>

#include <libdeflate.h>

#include "imaging/Compositing.h"
#include "imaging/PngCompressor.h"

namespace tt::imaging {

namespace {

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

// The palette PNG of indexed, which takesIndexed; refused, with nothing written, when the
// buffers can't be had.
platform::Result<void> encodeIndexed(const IndexedView &indexed, OutputFile &out,
                                     const Resolution &resolution, const ColourTag &colour) {
    const int bits = bitsFor(indexed.entries);
    const std::size_t rowBytes = indexedRowBytes(indexed);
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
        libdeflate_compressor *quick = PngCompressor::compressorAt(kQuickLevel);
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
    png::Header header;
    header.withResolution(resolution);
    header.width = indexed.w;
    header.height = indexed.h;
    header.bitDepth = static_cast<std::uint8_t>(bits);
    header.colorType = 3;
    header.withColour(colour);
    std::uint8_t plte[256 * 3];
    for (int i = 0; i < indexed.entries; ++i)
        std::copy_n(indexed.palette + i * 4, 3, plte + i * 3);
    header.palette = {plte, static_cast<std::size_t>(indexed.entries) * 3};
    return PngCompressor::writeWhole(out, header,
                                     {rowBytes, indexed.h, [&](std::int64_t y, std::uint8_t *dst) {
                                          writeRow(y, filter, dst);
                                      }});
}

// Rows of a header through deflate: whole where they fit the whole buffers, else (larger
// pictures, or no memory for the whole buffers) through zlib's streaming deflate. A form that
// fails the file ends it; one refused leaves the picture refused.
platform::Result<void> writeRows(OutputFile &out, const png::Header &header,
                                 const png::Rows &rows) {
    const auto settled = [&](const platform::Result<void> &written) {
        return written.ok() || !out.good();
    };
    if (rows.bytes() <= PngCompressor::kWholeBytes &&
        settled(PngCompressor::writeWhole(out, header, rows)))
        return out.status();
    const platform::Result<void> written = PngCompressor::writeStreamed(out, header, rows);
    if (settled(written))
        return out.status();
    if (written.error().kind == platform::ErrorKind::RefusedForMemory)
        return platform::Error::refusedForMemory("not enough memory for the PNG writer");
    return platform::Error::refused("the PNG writer could not encode this picture");
}

} // namespace

bool PngEncoder::takesIndexed(const IndexedView &indexed) {
    if (indexed.entries < 1 || indexed.entries > 256 || indexed.w <= 0 || indexed.h <= 0 ||
        !indexed.indices || !indexed.palette ||
        indexedRowBytes(indexed) * static_cast<std::size_t>(indexed.h) > PngCompressor::kWholeBytes)
        return false;
    // PLTE alone carries no alpha.
    for (int i = 0; i < indexed.entries; ++i)
        if (indexed.palette[i * 4 + 3] != 255)
            return false;
    return true;
}

platform::Result<void> PngEncoder::encodeDeep(const PixmapView &deep, OutputFile &out,
                                              const Resolution &resolution,
                                              const ColourTag &colour) {
    if ((deep.n != 1 && deep.n != 3) || deep.w <= 0 || deep.h <= 0 || !deep.samples ||
        deep.stride < std::int64_t{deep.w} * deep.n * 2)
        return platform::Error::refused("not a picture of 16 bits a sample in gray or RGB");
    png::Header header = png::Header::ofComponents(deep.w, deep.h, deep.n);
    header.bitDepth = 16;
    header.withResolution(resolution).withColour(colour);
    // Two bytes a sample read as bytes: the Sub filter over whole pixels is the 8-bit one over
    // twice the components.
    PixmapView bytes = deep;
    bytes.n = deep.n * 2;
    return writeRows(out, header, png::bestFilterRows(bytes, bytes.n));
}

platform::Result<void> PngEncoder::encode(const PixmapView &pixmap, OutputFile &out,
                                          const IndexedView &indexed, const Resolution &resolution,
                                          const ColourTag &colour) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return platform::Error::refused(usable.error().message);
    // Each form below that can't be had for want of memory (or data from libdeflate) leaves
    // the picture to the next; one that fails the file ends it.
    const auto settled = [&](const platform::Result<void> &written) {
        return written.ok() || !out.good();
    };
    if (takesIndexed(indexed) && indexed.w == pixmap.w && indexed.h == pixmap.h &&
        settled(encodeIndexed(indexed, out, resolution, colour)))
        return out.status();
    // A picture of black and white alone (a one-bit image) goes out a bit a pixel.
    const png::Rows twoLevel = png::twoLevelRows(pixmap);
    if (pixmap.n == 1 && twoLevel.bytes() <= PngCompressor::kWholeBytes &&
        png::isTwoLevel(pixmap) &&
        settled(PngCompressor::writeWhole(
            out,
            png::Header::twoLevel(pixmap.w, pixmap.h).withResolution(resolution).withColour(colour),
            twoLevel)))
        return out.status();
    // An opaque picture goes out without its alpha, as gray or RGB: a quarter (a half for
    // gray) fewer bytes to filter and deflate, the same pixels to any reader. An RGB picture
    // of grays alone (a page of black text, a gray image drawn in RGB) goes out as gray, a
    // third of the bytes.
    const int n = pixmap.n;
    const bool keepAlpha = n > 1 && hasTransparency(pixmap);
    // An RGB profile kept beside the samples holds only for RGB: such a picture stays RGB.
    const bool gray = n == 4 && !ColourTag::rgbProfile(colour.profile) && png::isGray(pixmap);
    const int dn = gray ? (keepAlpha ? 2 : 1) : (n > 1 && !keepAlpha ? n - 1 : n);
    const png::Header header = png::Header::ofComponents(pixmap.w, pixmap.h, dn)
                                   .withResolution(resolution)
                                   .withColour(colour);
    return writeRows(out, header, png::bestFilterRows(pixmap, dn, gray));
}

} // namespace tt::imaging
