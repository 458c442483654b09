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
                                     const Resolution &resolution, const ColourTag &colour,
                                     png::Effort effort) {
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
    return PngCompressor::writeWhole(
        out, header,
        {rowBytes, indexed.h, [&](std::int64_t y, std::uint8_t *dst) { writeRow(y, filter, dst); }},
        false, PngCompressor::levelFor(effort));
}

// An opaque picture of at most 256 colours told as palette indices, as a PNG optimiser
// would: the colours in order of brightness, so that neighbouring indices are close colours
// (as in a quantised ramp) where the picture allows, and indices of one byte. The number of
// colours is 0 when the picture has more, has transparency, or when the indices can't be had.
struct FewColours {
    std::vector<std::uint8_t> indices;
    std::uint8_t palette[256 * 4] = {};
    int entries = 0;

    IndexedView view(const PixmapView &pixmap) const {
        IndexedView indexed;
        indexed.w = pixmap.w;
        indexed.h = pixmap.h;
        indexed.stride = pixmap.w;
        indexed.indices = indices.data();
        indexed.entries = entries;
        indexed.palette = palette;
        return indexed;
    }
};

// The colours of an RGB picture with alpha (n = 4) when there are no more than maximum.
void findFewColours(const PixmapView &pixmap, int maximum, FewColours &found) {
    const int n = pixmap.n;
    const std::int64_t stride = pixmap.stride ? pixmap.stride : std::int64_t{pixmap.w} * n;
    const auto colourAt = [](const std::uint8_t *p) -> std::uint32_t {
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    };
    // Open addressing over colour + 1 (0 is an empty slot); the slot's entry beside it.
    constexpr std::size_t kSlots = 1024;
    std::uint32_t keys[kSlots] = {};
    std::uint8_t entryOf[kSlots];
    std::uint32_t colours[256];
    int count = 0;
    const auto slotOf = [&](std::uint32_t colour) {
        std::size_t slot = (colour * 0x9E3779B1u) >> 22;
        while (keys[slot] != 0 && keys[slot] != colour + 1)
            slot = (slot + 1) & (kSlots - 1);
        return slot;
    };
    for (std::int64_t y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *p = pixmap.samples + y * stride;
        std::uint32_t last = ~0u;
        for (std::int32_t x = 0; x < pixmap.w; ++x, p += n) {
            const std::uint32_t colour = colourAt(p);
            if (colour == last)
                continue;
            last = colour;
            const std::size_t slot = slotOf(colour);
            if (keys[slot] != 0)
                continue;
            if (count == maximum)
                return;
            keys[slot] = colour + 1;
            colours[count++] = colour;
        }
    }
    // Darkest first, by a luma of integer weights.
    const auto luma = [](std::uint32_t c) {
        return 299 * (c >> 16) + 587 * (c >> 8 & 255) + 114 * (c & 255);
    };
    std::sort(colours, colours + count, [&](std::uint32_t a, std::uint32_t b) {
        return luma(a) != luma(b) ? luma(a) < luma(b) : a < b;
    });
    for (int i = 0; i < count; ++i) {
        entryOf[slotOf(colours[i])] = static_cast<std::uint8_t>(i);
        found.palette[i * 4] = static_cast<std::uint8_t>(colours[i] >> 16);
        found.palette[i * 4 + 1] = static_cast<std::uint8_t>(colours[i] >> 8);
        found.palette[i * 4 + 2] = static_cast<std::uint8_t>(colours[i]);
        found.palette[i * 4 + 3] = 255;
    }
    try {
        found.indices.resize(static_cast<std::size_t>(pixmap.w) * pixmap.h);
    } catch (const std::bad_alloc &) {
        return;
    }
    std::uint8_t *q = found.indices.data();
    for (std::int64_t y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *p = pixmap.samples + y * stride;
        std::uint32_t last = ~0u;
        std::uint8_t lastEntry = 0;
        for (std::int32_t x = 0; x < pixmap.w; ++x, p += n) {
            const std::uint32_t colour = colourAt(p);
            if (colour != last) {
                last = colour;
                lastEntry = entryOf[slotOf(colour)];
            }
            *q++ = lastEntry;
        }
    }
    found.entries = count;
}

// Rows of a header through deflate: whole where they fit the whole buffers, else (larger
// pictures, or no memory for the whole buffers) through zlib's streaming deflate. A form that
// fails the file ends it; one refused leaves the picture refused.
platform::Result<void> writeRows(OutputFile &out, const png::Header &header, const png::Rows &rows,
                                 png::Effort effort = png::Effort::Full) {
    const auto settled = [&](const platform::Result<void> &written) {
        return written.ok() || !out.good();
    };
    if (rows.bytes() <= PngCompressor::kWholeBytes &&
        settled(
            PngCompressor::writeWhole(out, header, rows, false, PngCompressor::levelFor(effort))))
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
    // Two bytes a sample read as bytes: PNG's filters over whole pixels are the 8-bit ones over
    // twice the components.
    PixmapView bytes = deep;
    bytes.n = deep.n * 2;
    return writeRows(out, header, png::bestFilterRows(bytes, bytes.n));
}

platform::Result<void> PngEncoder::encode(const PixmapView &pixmap, OutputFile &out,
                                          const IndexedView &indexed, const Resolution &resolution,
                                          const ColourTag &colour, png::Effort effort) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return platform::Error::refused(usable.error().message);
    // Each form below that can't be had for want of memory (or data from libdeflate) leaves
    // the picture to the next; one that fails the file ends it.
    const auto settled = [&](const platform::Result<void> &written) {
        return written.ok() || !out.good();
    };
    if (takesIndexed(indexed) && indexed.w == pixmap.w && indexed.h == pixmap.h &&
        settled(encodeIndexed(indexed, out, resolution, colour, effort)))
        return out.status();
    // A picture of black and white alone (a one-bit image) goes out a bit a pixel.
    const png::Rows twoLevel = png::twoLevelRows(pixmap);
    if (pixmap.n == 1 && twoLevel.bytes() <= PngCompressor::kWholeBytes &&
        png::isTwoLevel(pixmap) &&
        settled(PngCompressor::writeWhole(
            out,
            png::Header::twoLevel(pixmap.w, pixmap.h).withResolution(resolution).withColour(colour),
            twoLevel, false, PngCompressor::levelFor(effort))))
        return out.status();
    // An opaque picture goes out without its alpha, as gray or RGB: a quarter (a half for
    // gray) fewer bytes to filter and deflate, the same pixels to any reader. An RGB picture
    // of grays alone (a page of black text, a gray image drawn in RGB) goes out as gray, a
    // third of the bytes.
    const int n = pixmap.n;
    const png::PixelTraits traits = png::pixelTraits(pixmap);
    const bool keepAlpha = n == 4 ? traits.transparent : n > 1 && hasTransparency(pixmap);
    // An RGB profile kept beside the samples holds only for RGB: such a picture stays RGB.
    const bool gray = traits.gray && !ColourTag::rgbProfile(colour.profile);
    // An opaque colour picture of at most 256 colours goes out as a palette PNG, where the
    // bytes its indices save pay for the palette: a third of the bytes, or less. (Gray
    // pictures stay gray, as small or smaller.)
    if (!keepAlpha && n == 4 && !gray &&
        static_cast<std::size_t>(pixmap.w) * pixmap.h <= PngCompressor::kWholeBytes) {
        FewColours few;
        findFewColours(pixmap, 256, few);
        const double pixels = static_cast<double>(pixmap.w) * pixmap.h;
        if (few.entries > 0 &&
            pixels * (3 - bitsFor(few.entries) / 8.0) > 2.0 * (3 * few.entries + 12) &&
            settled(encodeIndexed(few.view(pixmap), out, resolution, colour, effort)))
            return out.status();
    }
    const int dn = gray ? (keepAlpha ? 2 : 1) : (n > 1 && !keepAlpha ? n - 1 : n);
    const png::Header header = png::Header::ofComponents(pixmap.w, pixmap.h, dn)
                                   .withResolution(resolution)
                                   .withColour(colour);
    return writeRows(out, header, png::bestFilterRows(pixmap, dn, gray, effort), effort);
}

} // namespace tt::imaging
