// This file implements the conversion of samples in an ICC profile's space into sRGB.
#include "imaging/SrgbTransform.h"

#include <array>
#include <cstring>
#include <memory>

#include <lcms2.h>

#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"

namespace tt::imaging {

namespace {

cmsUInt32Number pixelType(ProfileSpace space, cmsHPROFILE profile) {
    switch (space) {
    case ProfileSpace::Gray:
        return PT_GRAY;
    case ProfileSpace::Rgb:
        return PT_RGB;
    case ProfileSpace::Cmyk:
        return PT_CMYK;
    case ProfileSpace::Lab:
        return PT_Lab;
    case ProfileSpace::Other:
        break;
    }
    // Any other space by the type lcms2 gives its signature: a transform whose input space is
    // left open (PT_ANY) is never tabulated, and each pixel then costs the whole of the
    // profiles' pipeline.
    const int type = _cmsLCMScolorSpace(cmsGetColorSpace(profile));
    return type > 0 ? static_cast<cmsUInt32Number>(type) : PT_ANY;
}

cmsUInt32Number format(cmsUInt32Number type, int components, bool alpha, bool premultiplied) {
    return COLORSPACE_SH(type) | CHANNELS_SH(components) | BYTES_SH(1) | EXTRA_SH(alpha ? 1 : 0) |
           PREMUL_SH(premultiplied ? 1 : 0);
}

// The gray that sRGB's tone curve encodes, on sRGB's white: what sRGB's R = G = B would be.
cmsHPROFILE srgbGray(cmsContext context) {
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(context, 4, parameters);
    if (!curve)
        return nullptr;
    cmsHPROFILE profile = cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return profile;
}

// The colours of one conversion met so far, by their four samples: CMYK samples repeat (flat
// areas, smooth ramps, the few inks of a chart), and lcms2 evaluates a four-dimensional sample
// at many times the cost of a lookup. Each colour is still lcms2's own.
class RecentColours {
public:
    // The RGB of samples key into rgb; false when it is not known.
    bool find(std::uint32_t key, std::uint8_t *rgb) const {
        const Slot &slot = m_slots[slotOf(key)];
        if (!slot.used || slot.key != key)
            return false;
        std::memcpy(rgb, slot.rgb, 3);
        return true;
    }
    void put(std::uint32_t key, const std::uint8_t *rgb) {
        Slot &slot = m_slots[slotOf(key)];
        slot.key = key;
        std::memcpy(slot.rgb, rgb, 3);
        slot.used = 1;
    }

private:
    static constexpr unsigned kBits = 12;
    static std::size_t slotOf(std::uint32_t key) { return (key * 2654435761u) >> (32 - kBits); }
    struct Slot {
        std::uint32_t key = 0;
        std::uint8_t rgb[3] = {0, 0, 0};
        std::uint8_t used = 0;
    };
    std::array<Slot, std::size_t{1} << kBits> m_slots{};
};

// Below this many pixels a conversion is too short for its colours to repeat.
constexpr std::size_t kFewPixels = 1024;

} // namespace

std::shared_ptr<const SrgbTransform> SrgbTransform::create(const ColourProfile &from, Layout layout,
                                                           ConversionOptions options,
                                                           Evaluation evaluation) {
    auto context = static_cast<cmsContext>(from.context().handle());
    if (!context)
        return nullptr;
    const bool gray = layout.output == Output::Gray;
    if (gray && from.space() != ProfileSpace::Gray)
        return nullptr;
    cmsHPROFILE target = gray ? srgbGray(context) : cmsCreate_sRGBProfileTHR(context);
    if (!target)
        return nullptr;
    const int components = from.components();
    const bool copyAlpha = layout.sourceAlpha && layout.targetAlpha;
    const cmsUInt32Number input =
        format(pixelType(from.space(), static_cast<cmsHPROFILE>(from.handle())), components,
               layout.sourceAlpha, copyAlpha);
    const cmsUInt32Number output =
        format(gray ? PT_GRAY : PT_RGB, gray ? 1 : 3, layout.targetAlpha, copyAlpha);
    // Shared across threads: no cache of the last colour, which one call would write while
    // another reads it.
    cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    if (options.blackPointCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    if (copyAlpha)
        flags |= cmsFLAGS_COPY_ALPHA;
    if (evaluation == Evaluation::Direct)
        flags |= cmsFLAGS_NOOPTIMIZE;
    else if (components == 4)
        flags |= cmsFLAGS_GRIDPOINTS(kCmykGridPoints);
    cmsHTRANSFORM handle =
        cmsCreateTransformTHR(context, static_cast<cmsHPROFILE>(from.handle()), input, target,
                              output, static_cast<cmsUInt32Number>(options.intent), flags);
    cmsCloseProfile(target);
    if (!handle)
        return nullptr;
    std::shared_ptr<SrgbTransform> transform(new SrgbTransform);
    transform->m_handle = handle;
    transform->m_sourceBytes = components + (layout.sourceAlpha ? 1 : 0);
    transform->m_targetBytes = (gray ? 1 : 3) + (layout.targetAlpha ? 1 : 0);
    transform->m_recalls = components == 4 && !layout.sourceAlpha && !gray;
    return transform;
}

SrgbTransform::~SrgbTransform() {
    if (m_handle)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle));
}

void SrgbTransform::convert(const std::uint8_t *src, std::uint8_t *dst, std::size_t count) const {
    if (m_recalls && count >= kFewPixels && count <= std::size_t{1} << 30) {
        convertRecalling(src, 0, dst, 0, static_cast<int>(count), 1);
        return;
    }
    // lcms2 counts pixels in 32 bits.
    constexpr std::size_t kStep = std::size_t{1} << 24;
    while (count > 0) {
        const std::size_t part = count < kStep ? count : kStep;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), src, dst,
                       static_cast<cmsUInt32Number>(part));
        src += part * static_cast<std::size_t>(m_sourceBytes);
        dst += part * static_cast<std::size_t>(m_targetBytes);
        count -= part;
    }
}

void SrgbTransform::convertRows(const std::uint8_t *src, std::ptrdiff_t srcStride,
                                std::uint8_t *dst, std::ptrdiff_t dstStride, int width,
                                int height) const {
    if (width <= 0 || height <= 0)
        return;
    if (m_recalls &&
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >= kFewPixels) {
        convertRecalling(src, srcStride, dst, dstStride, width, height);
        return;
    }
    for (int y = 0; y < height; ++y)
        convert(src + y * srcStride, dst + y * dstStride, static_cast<std::size_t>(width));
}

void SrgbTransform::convertRecalling(const std::uint8_t *src, std::ptrdiff_t srcStride,
                                     std::uint8_t *dst, std::ptrdiff_t dstStride, int width,
                                     int height) const {
    // Four samples a pixel in, RGB out (three bytes, or four with an alpha lcms2 leaves alone):
    // the pixels whose colour is not known yet go to lcms2 together, a run of them at a time.
    const auto recent = std::make_unique<RecentColours>();
    constexpr int kRun = 256;
    std::uint8_t missed[kRun * 4];
    std::uint8_t made[kRun * 4];
    int missedAt[kRun];
    const int out = m_targetBytes;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *srcRow = src + y * srcStride;
        std::uint8_t *dstRow = dst + y * dstStride;
        for (int x0 = 0; x0 < width; x0 += kRun) {
            const int end = width - x0 < kRun ? width : x0 + kRun;
            int misses = 0;
            for (int x = x0; x < end; ++x) {
                std::uint32_t key;
                std::memcpy(&key, srcRow + static_cast<std::ptrdiff_t>(x) * 4, 4);
                if (recent->find(key, dstRow + static_cast<std::ptrdiff_t>(x) * out))
                    continue;
                std::memcpy(missed + misses * 4, &key, 4);
                missedAt[misses++] = x;
            }
            if (misses == 0)
                continue;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), missed, made,
                           static_cast<cmsUInt32Number>(misses));
            for (int i = 0; i < misses; ++i) {
                std::uint32_t key;
                std::memcpy(&key, missed + i * 4, 4);
                std::memcpy(dstRow + static_cast<std::ptrdiff_t>(missedAt[i]) * out, made + i * out,
                            3);
                recent->put(key, made + i * out);
            }
        }
    }
}

} // namespace tt::imaging
