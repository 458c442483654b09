#include "imaging/GifEncoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/Compositing.h"
#include "imaging/ImageQuantizer.h"
#include "imaging/PerThread.h"
#include "imaging/ScratchBuffer.h"

namespace tt::imaging {

namespace {

constexpr int kNoTransparentIndex = -1;

// What a thread keeps between pictures: the RGBA copy, the indices and Remap's colour cache.
struct GifScratch {
    ScratchBuffer rgba, indices;
    std::vector<std::int16_t> cache;
};

struct Colour {
    std::uint8_t r, g, b;
};

// The pixels as palette indices and the palette; the transparent index, when there is one, is
// an entry of its own that no opaque pixel uses.
struct Indexed {
    std::uint8_t *indices = nullptr; // one a pixel
    std::vector<Colour> colours;
    int transparentIndex = kNoTransparentIndex;
};

// Every distinct colour keeps its own entry, in the order first seen; false when the picture
// has more colours than a GIF palette holds.
bool exactPalette(const std::uint8_t *rgba, std::size_t pixels, bool transparent, Indexed &out) {
    const std::size_t opaqueLimit = transparent ? 255 : 256;
    // Open addressing over 24-bit colours, twice the palette's size so probes stay short.
    constexpr std::size_t kSlots = 1024;
    std::array<std::uint32_t, kSlots> keys;
    std::array<std::uint8_t, kSlots> values;
    keys.fill(UINT32_MAX);
    out.colours.clear();
    std::uint32_t last = UINT32_MAX;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t *p = rgba + 4 * i;
        if (p[3] == 0) {
            out.indices[i] = 0; // the transparent entry, numbered once the colours are known
            continue;
        }
        const std::uint32_t key = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        if (key != last) {
            std::size_t slot = (key * 2654435761u) >> 22;
            while (keys[slot] != key && keys[slot] != UINT32_MAX)
                slot = (slot + 1) % kSlots;
            if (keys[slot] == UINT32_MAX) {
                if (out.colours.size() == opaqueLimit)
                    return false;
                keys[slot] = key;
                values[slot] = static_cast<std::uint8_t>(out.colours.size());
                out.colours.push_back(Colour{p[0], p[1], p[2]});
            }
            last = key;
            lastIndex = values[slot];
        }
        out.indices[i] = lastIndex;
    }
    if (transparent) {
        out.transparentIndex = static_cast<int>(out.colours.size());
        out.colours.push_back(Colour{0, 0, 0});
        for (std::size_t i = 0; i < pixels; ++i)
            if (rgba[4 * i + 3] == 0)
                out.indices[i] = static_cast<std::uint8_t>(out.transparentIndex);
    }
    return true;
}

// The pixels mapped onto a palette chosen for them, dithering only where the picture needs it.
// A pixel whose colour the palette holds within a step or two takes that entry; any other is
// laid between its nearest entry and the entry on the far side of it, and an ordered (Bayer)
// threshold picks one of the two in proportion to where the colour lies between them. Smooth
// shades thus become a fine, even mix of their two neighbours instead of bands, flat colours
// stay flat, and no error travels from pixel to pixel to smear edges or cost time.
class Remap {
public:
    explicit Remap(const std::vector<Colour> &colours) : m_colours(colours) {
        GifScratch *scratch = perThread<GifScratch>();
        if (!scratch)
            throw std::bad_alloc();
        scratch->cache.assign(std::size_t{1} << 18, -1);
        m_cache = scratch->cache.data();
    }

    std::uint8_t pixel(const std::uint8_t *rgba, int x, int y) {
        const int r = rgba[0], g = rgba[1], b = rgba[2];
        const int near = nearest(r, g, b);
        const Colour &p = m_colours[static_cast<std::size_t>(near)];
        const int er = r - p.r, eg = g - p.g, eb = b - p.b;
        if (std::abs(er) <= kExact && std::abs(eg) <= kExact && std::abs(eb) <= kExact)
            return static_cast<std::uint8_t>(near);
        // The colour as far beyond the pixel as the nearest entry is before it.
        const int far = nearest(std::clamp(r + er, 0, 255), std::clamp(g + eg, 0, 255),
                                std::clamp(b + eb, 0, 255));
        if (far == near)
            return static_cast<std::uint8_t>(near);
        const Colour &q = m_colours[static_cast<std::size_t>(far)];
        const int dr = q.r - p.r, dg = q.g - p.g, db = q.b - p.b;
        const int length = dr * dr + dg * dg + db * db;
        // How far along from the nearest entry to the far one the pixel lies, in 64ths.
        const int along = std::clamp((er * dr + eg * dg + eb * db) * 64 / length, 0, 64);
        return static_cast<std::uint8_t>(along > kBayer[y & 7][x & 7] ? far : near);
    }

private:
    // Off by at most this much in every component, a pixel keeps the nearest entry undithered.
    static constexpr int kExact = 2;
    // The 8 x 8 Bayer matrix, thresholds 0..63.
    static constexpr std::uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

    // The nearest entry to a colour, remembered for its cell of 4 x 4 x 4 colours: a picture's
    // colours fall in few cells, so the search over the palette runs once per cell.
    int nearest(int r, int g, int b) {
        std::int16_t &cached = m_cache[(r >> 2) << 12 | (g >> 2) << 6 | (b >> 2)];
        if (cached >= 0)
            return cached;
        const int cr = (r & ~3) + 2, cg = (g & ~3) + 2, cb = (b & ~3) + 2;
        int best = 0;
        int bestDistance = INT32_MAX;
        for (std::size_t i = 0; i < m_colours.size(); ++i) {
            const Colour &c = m_colours[i];
            const int d =
                (c.r - cr) * (c.r - cr) + (c.g - cg) * (c.g - cg) + (c.b - cb) * (c.b - cb);
            if (d < bestDistance) {
                best = static_cast<int>(i);
                bestDistance = d;
            }
        }
        cached = static_cast<std::int16_t>(best);
        return best;
    }

    const std::vector<Colour> &m_colours;
    std::int16_t *m_cache;
};

struct AttrDeleter {
    const ImageQuantizer *q;
    void operator()(liq_attr *p) const { q->attrDestroy(p); }
};
struct ImageDeleter {
    const ImageQuantizer *q;
    void operator()(liq_image *p) const { q->imageDestroy(p); }
};
struct ResultDeleter {
    const ImageQuantizer *q;
    void operator()(liq_result *p) const { q->resultDestroy(p); }
};

// More than 256 colours: a palette chosen by libimagequant, the pixels mapped onto it by Remap.
std::string quantised(std::uint8_t *rgba, int w, int h, bool transparent, Indexed &out) {
    const ImageQuantizer *q = ImageQuantizer::get();
    if (!q)
        return "colour quantizer unavailable";
    std::unique_ptr<liq_attr, AttrDeleter> attr(q->attrCreate(), AttrDeleter{q});
    if (!attr)
        return "colour quantizer unavailable";
    // Keep one index free for the transparent colour in case the quantizer spends none on it.
    q->setMaxColors(attr.get(), transparent ? 255 : 256);
    q->setSpeed(attr.get(), GifEncoder::kQuantizerSpeed);
    std::unique_ptr<liq_image, ImageDeleter> image(q->imageCreateRgba(attr.get(), rgba, w, h, 0),
                                                   ImageDeleter{q});
    if (!image)
        return "colour quantizer refused the picture";
    liq_result *rawResult = nullptr;
    if (q->imageQuantize(image.get(), attr.get(), &rawResult) != LIQ_OK || !rawResult)
        return "colour quantization failed";
    std::unique_ptr<liq_result, ResultDeleter> result(rawResult, ResultDeleter{q});
    const liq_palette *palette = q->getPalette(result.get());
    // The opaque entries serve the opaque pixels; see-through pixels get an entry of their own.
    out.colours.clear();
    for (unsigned i = 0; i < palette->count; ++i)
        if (palette->entries[i].a == 255)
            out.colours.push_back(
                Colour{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    if (out.colours.empty())
        out.colours.push_back(Colour{255, 255, 255});
    Remap remap(out.colours);
    const std::size_t width = static_cast<std::size_t>(w);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = rgba + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t *indices = out.indices + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < w; ++x)
            indices[x] = row[4 * x + 3] == 0 ? 0 : remap.pixel(row + 4 * x, x, y);
    }
    if (transparent) {
        out.transparentIndex = static_cast<int>(out.colours.size());
        out.colours.push_back(Colour{0, 0, 0});
        const std::size_t pixels = width * static_cast<std::size_t>(h);
        for (std::size_t i = 0; i < pixels; ++i)
            if (rgba[4 * i + 3] == 0)
                out.indices[i] = static_cast<std::uint8_t>(out.transparentIndex);
    }
    return {};
}

// GIF's variable-width LZW (codes of minCodeSize + 1 up to 12 bits, least significant bit
// first), packed into data sub-blocks of at most 255 bytes. The string table is an open-address
// hash of (prefix code, next index) pairs small enough to stay in the first-level cache, which
// a dense table of every pair (2 MB) does not.
class LzwWriter {
public:
    LzwWriter(OutputFile &out, int minCodeSize)
        : m_out(out), m_minCodeSize(minCodeSize), m_clear(1u << minCodeSize), m_end(m_clear + 1) {
        const std::uint8_t size = static_cast<std::uint8_t>(minCodeSize);
        m_out.write(&size, 1);
        restart();
        put(m_clear);
    }

    void write(const std::uint8_t *indices, std::size_t count) {
        std::size_t i = 0;
        if (m_prefix < 0 && count > 0)
            m_prefix = indices[i++];
        std::uint32_t prefix = static_cast<std::uint32_t>(m_prefix);
        for (; i < count; ++i) {
            // An entry holds its key (prefix and index, 20 bits) above its code (12 bits); no
            // entry is 0, since every added code is above the end code.
            const std::uint32_t key = prefix << 8 | indices[i];
            std::uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
            std::uint32_t entry;
            while ((entry = m_table[slot]) != 0 && entry >> 12 != key)
                slot = (slot + 1) & (kSlots - 1);
            if (entry) {
                prefix = entry & 0xFFF;
                continue;
            }
            put(prefix);
            if (m_next < kMaxCodes) {
                if (m_next == (1u << m_codeSize))
                    ++m_codeSize;
                m_table[slot] = key << 12 | m_next;
                ++m_next;
            } else {
                // A full table starts over rather than going on with stale strings.
                put(m_clear);
                restart();
            }
            prefix = indices[i];
        }
        m_prefix = static_cast<std::int32_t>(prefix);
    }

    // Writes the last string, the end code and the block terminator.
    void finish() {
        if (m_prefix >= 0)
            put(static_cast<std::uint32_t>(m_prefix));
        put(m_end);
        while (m_bitCount > 0) {
            pushByte(static_cast<std::uint8_t>(m_bits));
            m_bits >>= 8;
            m_bitCount = m_bitCount > 8 ? m_bitCount - 8 : 0;
        }
        flushBlock();
        const std::uint8_t terminator = 0;
        m_out.write(&terminator, 1);
    }

private:
    static constexpr std::uint32_t kMaxCodes = 4096;
    // Twice the codes, so that probes stay short.
    static constexpr int kSlotBits = 13;
    static constexpr std::uint32_t kSlots = 1u << kSlotBits;

    void restart() {
        m_table.fill(0);
        m_codeSize = m_minCodeSize + 1;
        m_next = m_end + 1;
    }
    void put(std::uint32_t code) {
        m_bits |= std::uint64_t{code} << m_bitCount;
        m_bitCount += m_codeSize;
        while (m_bitCount >= 8) {
            pushByte(static_cast<std::uint8_t>(m_bits));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }
    void pushByte(std::uint8_t byte) {
        m_block[1 + m_blockSize++] = byte;
        if (m_blockSize == 255)
            flushBlock();
    }
    void flushBlock() {
        if (!m_blockSize)
            return;
        m_block[0] = static_cast<std::uint8_t>(m_blockSize);
        m_out.write(m_block.data(), 1 + m_blockSize);
        m_blockSize = 0;
    }

    OutputFile &m_out;
    const int m_minCodeSize;
    const std::uint32_t m_clear, m_end;
    int m_codeSize = 0;
    std::uint32_t m_next = 0;
    std::int32_t m_prefix = -1; // the string being matched, -1 before the first index
    std::uint64_t m_bits = 0;
    int m_bitCount = 0;
    std::array<std::uint8_t, 256> m_block{};
    std::size_t m_blockSize = 0;
    std::array<std::uint32_t, kSlots> m_table;
};

void putLittleEndian16(std::uint8_t *out, int value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

platform::Result<void> GifEncoder::encode(const PixmapView &pixmap, OutputFile &out) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return platform::Error::refused(usable.error().message);
    if (pixmap.w > kMaxSide || pixmap.h > kMaxSide)
        return platform::Error::refused("picture too large for GIF");
    if (!out.good())
        return out.status();

    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::size_t pixels = w * static_cast<std::size_t>(pixmap.h);
    // The RGBA copy and the indices stay with the thread: a fresh buffer of a page's size costs
    // more in page faults than the palette search costs in work.
    GifScratch *scratch = perThread<GifScratch>();
    if (!scratch)
        return platform::Error::refusedForMemory("not enough memory for the GIF encoder");
    const ScratchBuffer::Release releaseRgba{scratch->rgba}, releaseIndices{scratch->indices};
    std::uint8_t *rgba = scratch->rgba.get(pixels * 4);
    Indexed indexed;
    indexed.indices = scratch->indices.get(pixels);
    if (!rgba || !indexed.indices)
        return platform::Error::refusedForMemory("not enough memory for the GIF encoder");
    bool transparent = false;
    for (int y = 0; y < pixmap.h; ++y) {
        std::uint8_t *row = rgba + static_cast<std::size_t>(y) * w * 4;
        keyedRgbaRow(pixmap, y, row);
        for (std::size_t x = 0; x < w && !transparent; ++x)
            transparent = row[4 * x + 3] == 0;
    }

    if (!exactPalette(rgba, pixels, transparent, indexed)) {
        if (std::string why = quantised(rgba, pixmap.w, pixmap.h, transparent, indexed);
            !why.empty())
            return platform::Error::refused(why);
    }

    int bits = 1;
    while ((std::size_t{1} << bits) < indexed.colours.size())
        ++bits;
    const std::size_t mapSize = std::size_t{1} << bits;
    indexed.colours.resize(mapSize, Colour{0, 0, 0});

    // The transparent index lives in a graphic control extension, which needs GIF89a.
    std::uint8_t head[13 + 3 * 256 + 8 + 10];
    std::memcpy(head, transparent ? "GIF89a" : "GIF87a", 6);
    putLittleEndian16(head + 6, pixmap.w);
    putLittleEndian16(head + 8, pixmap.h);
    // A global colour table of 2^bits entries, 8 bits of colour resolution.
    head[10] = static_cast<std::uint8_t>(0x80 | 7 << 4 | (bits - 1));
    head[11] = 0; // background index
    head[12] = 0; // no aspect ratio
    std::size_t at = 13;
    for (const Colour &c : indexed.colours) {
        head[at++] = c.r;
        head[at++] = c.g;
        head[at++] = c.b;
    }
    if (transparent) {
        const std::uint8_t control[8] = {
            0x21, 0xF9, 4, 0x01, 0, 0, static_cast<std::uint8_t>(indexed.transparentIndex), 0};
        std::memcpy(head + at, control, sizeof control);
        at += sizeof control;
    }
    head[at++] = 0x2C; // image descriptor: the whole screen, no local table, not interlaced
    putLittleEndian16(head + at, 0);
    putLittleEndian16(head + at + 2, 0);
    putLittleEndian16(head + at + 4, pixmap.w);
    putLittleEndian16(head + at + 6, pixmap.h);
    head[at + 8] = 0;
    at += 9;
    out.write(head, at);
    // Decoders want a minimum code size of at least 2, even for a two-colour table.
    LzwWriter lzw(out, bits < 2 ? 2 : bits);
    lzw.write(indexed.indices, pixels);
    lzw.finish();
    const std::uint8_t trailer = 0x3B;
    out.write(&trailer, 1);
    return out.status();
}

} // namespace tt::imaging
