#include "imaging/GifEncoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <libimagequant.h>

#include "imaging/Compositing.h"

namespace tt::imaging {

namespace {

struct AttrDeleter {
    void operator()(liq_attr *p) const { liq_attr_destroy(p); }
};
struct ImageDeleter {
    void operator()(liq_image *p) const { liq_image_destroy(p); }
};
struct ResultDeleter {
    void operator()(liq_result *p) const { liq_result_destroy(p); }
};

int writeToFile(GifFileType *gif, const GifByteType *data, int size) {
    auto *out = static_cast<OutputFile *>(gif->UserData);
    return out->write(data, static_cast<std::size_t>(size)) ? size : 0;
}

// The pixels as palette indices and the palette; the transparent index, when there is one, is
// an entry of its own that no opaque pixel uses.
struct Indexed {
    std::vector<std::uint8_t> indices;
    std::vector<GifColorType> colours;
    int transparentIndex = NO_TRANSPARENT_COLOR;
};

// Every distinct colour keeps its own entry, in the order first seen; false when the picture
// has more colours than a GIF palette holds.
bool exactPalette(const std::vector<std::uint8_t> &rgba, bool transparent, Indexed &out) {
    const std::size_t pixels = rgba.size() / 4;
    const std::size_t opaqueLimit = transparent ? 255 : 256;
    // Open addressing over 24-bit colours, twice the palette's size so probes stay short.
    constexpr std::size_t kSlots = 1024;
    std::array<std::uint32_t, kSlots> keys;
    std::array<std::uint8_t, kSlots> values;
    keys.fill(UINT32_MAX);
    out.indices.resize(pixels);
    out.colours.clear();
    std::uint32_t last = UINT32_MAX;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t *p = rgba.data() + 4 * i;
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
                out.colours.push_back(GifColorType{p[0], p[1], p[2]});
            }
            last = key;
            lastIndex = values[slot];
        }
        out.indices[i] = lastIndex;
    }
    if (transparent) {
        out.transparentIndex = static_cast<int>(out.colours.size());
        out.colours.push_back(GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < pixels; ++i)
            if (rgba[4 * i + 3] == 0)
                out.indices[i] = static_cast<std::uint8_t>(out.transparentIndex);
    }
    return true;
}

int nearestOpaque(const liq_palette &palette, const std::uint8_t *rgba) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < static_cast<int>(palette.count); ++i) {
        const liq_color &c = palette.entries[i];
        if (c.a != 255)
            continue;
        long dr = c.r - rgba[0], dg = c.g - rgba[1], db = c.b - rgba[2];
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// More than 256 colours: a palette chosen by libimagequant and the pixels dithered onto it.
std::string quantised(std::vector<std::uint8_t> &rgba, int w, int h, bool transparent,
                      Indexed &out) {
    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr)
        return "colour quantizer unavailable";
    // Keep one index free for the transparent colour in case the quantizer spends none on it.
    liq_set_max_colors(attr.get(), transparent ? 255 : 256);
    liq_set_speed(attr.get(), GifEncoder::kQuantizerSpeed);
    std::unique_ptr<liq_image, ImageDeleter> image(
        liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0));
    if (!image)
        return "colour quantizer refused the picture";
    liq_result *rawResult = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &rawResult) != LIQ_OK || !rawResult)
        return "colour quantization failed";
    std::unique_ptr<liq_result, ResultDeleter> result(rawResult);
    liq_set_dithering_level(result.get(), 1.0f);
    const std::size_t pixels = rgba.size() / 4;
    out.indices.resize(pixels);
    if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(), pixels) != LIQ_OK)
        return "colour quantization failed";
    const liq_palette *palette = liq_get_palette(result.get());
    int count = static_cast<int>(palette->count);
    if (transparent) {
        for (int i = 0; i < count; ++i)
            if (palette->entries[i].a == 0)
                out.transparentIndex = i;
        if (out.transparentIndex == NO_TRANSPARENT_COLOR)
            out.transparentIndex = count++;
    }
    // Dithering may spill the transparent entry into opaque pixels and back; the source
    // decides which pixels are see-through.
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t *source = rgba.data() + 4 * i;
        if (source[3] == 0)
            out.indices[i] = static_cast<std::uint8_t>(out.transparentIndex);
        else if (out.indices[i] >= palette->count || palette->entries[out.indices[i]].a != 255)
            out.indices[i] = static_cast<std::uint8_t>(nearestOpaque(*palette, source));
    }
    out.colours.assign(static_cast<std::size_t>(count), GifColorType{0, 0, 0});
    for (int i = 0; i < static_cast<int>(palette->count); ++i)
        out.colours[i] =
            GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    return {};
}

} // namespace

WriteResult GifEncoder::encode(const PixmapView &pixmap, OutputFile &out) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return WriteResult::refused(usable.error().message);
    if (pixmap.w > kMaxSide || pixmap.h > kMaxSide)
        return WriteResult::refused("picture too large for GIF");
    if (!out.good())
        return out.status();

    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::size_t pixels = w * static_cast<std::size_t>(pixmap.h);
    std::vector<std::uint8_t> rgba(pixels * 4);
    bool transparent = false;
    for (int y = 0; y < pixmap.h; ++y) {
        std::uint8_t *row = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        keyedRgbaRow(pixmap, y, row);
        for (std::size_t x = 0; x < w && !transparent; ++x)
            transparent = row[4 * x + 3] == 0;
    }

    Indexed indexed;
    if (!exactPalette(rgba, transparent, indexed)) {
        if (std::string why = quantised(rgba, pixmap.w, pixmap.h, transparent, indexed);
            !why.empty())
            return WriteResult::refused(why);
    }
    rgba = {};

    int mapSize = 2;
    while (mapSize < static_cast<int>(indexed.colours.size()))
        mapSize *= 2;
    indexed.colours.resize(static_cast<std::size_t>(mapSize), GifColorType{0, 0, 0});
    ColorMapObject *map = GifMakeMapObject(mapSize, indexed.colours.data());
    if (!map)
        return WriteResult::refused("not enough memory for the GIF palette");

    int error = 0;
    GifFileType *gif = EGifOpen(&out, writeToFile, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return out.good() ? WriteResult::refused("GIF encoder could not start") : out.status();
    }
    // The transparent index lives in a graphic control extension, which needs GIF89a.
    EGifSetGifVersion(gif, transparent);
    bool ok = EGifPutScreenDesc(gif, pixmap.w, pixmap.h, 8, 0, map) == GIF_OK;
    if (ok && transparent) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = indexed.transparentIndex;
        GifByteType extension[4];
        std::size_t length = EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
             GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, pixmap.w, pixmap.h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < pixmap.h; ++y)
        ok = EGifPutLine(gif, indexed.indices.data() + static_cast<std::size_t>(y) * w, pixmap.w) ==
             GIF_OK;
    int putError = gif->Error;
    int closeError = 0;
    bool closed = EGifCloseFile(gif, &closeError) == GIF_OK;
    GifFreeMapObject(map);
    if (!out.good())
        return out.status();
    if (!ok || !closed)
        return WriteResult::refused(std::string("GIF encoder: ") +
                                    GifErrorString(ok ? closeError : putError));
    return out.status();
}

} // namespace tt::imaging
