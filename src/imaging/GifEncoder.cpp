#include "imaging/GifEncoder.h"

#include <cstdint>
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

int nearestOpaque(const liq_palette &palette, int count, const std::uint8_t *rgba) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < count; ++i) {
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

} // namespace

WriteResult GifEncoder::encode(const PixmapView &pixmap, OutputFile &out) {
    if (std::string why = whyNotEncodable(pixmap); !why.empty())
        return WriteResult::refused(why);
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

    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr)
        return WriteResult::refused("colour quantizer unavailable");
    // Keep one index free for the transparent colour in case the quantizer spends none on it.
    liq_set_max_colors(attr.get(), transparent ? 255 : 256);
    std::unique_ptr<liq_image, ImageDeleter> image(
        liq_image_create_rgba(attr.get(), rgba.data(), pixmap.w, pixmap.h, 0));
    if (!image)
        return WriteResult::refused("colour quantizer refused the picture");
    liq_result *rawResult = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &rawResult) != LIQ_OK || !rawResult)
        return WriteResult::refused("colour quantization failed");
    std::unique_ptr<liq_result, ResultDeleter> result(rawResult);
    liq_set_dithering_level(result.get(), 1.0f);
    std::vector<std::uint8_t> indices(pixels);
    if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) !=
        LIQ_OK)
        return WriteResult::refused("colour quantization failed");
    const liq_palette *palette = liq_get_palette(result.get());
    int count = static_cast<int>(palette->count);

    int transparentIndex = NO_TRANSPARENT_COLOR;
    if (transparent) {
        for (int i = 0; i < count; ++i)
            if (palette->entries[i].a == 0)
                transparentIndex = i;
        if (transparentIndex == NO_TRANSPARENT_COLOR)
            transparentIndex = count++;
    }
    // Dithering may spill the transparent entry into opaque pixels and back; the source
    // decides which pixels are see-through.
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t *source = rgba.data() + 4 * i;
        if (source[3] == 0)
            indices[i] = static_cast<std::uint8_t>(transparentIndex);
        else if (indices[i] >= palette->count || palette->entries[indices[i]].a != 255)
            indices[i] = static_cast<std::uint8_t>(nearestOpaque(*palette, count, source));
    }

    int mapSize = 2;
    while (mapSize < count)
        mapSize *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(mapSize), GifColorType{0, 0, 0});
    for (int i = 0; i < static_cast<int>(palette->count); ++i)
        colours[i] =
            GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    ColorMapObject *map = GifMakeMapObject(mapSize, colours.data());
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
        gcb.TransparentColor = transparentIndex;
        GifByteType extension[4];
        std::size_t length = EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
             GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, pixmap.w, pixmap.h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < pixmap.h; ++y)
        ok = EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * w, pixmap.w) == GIF_OK;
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
