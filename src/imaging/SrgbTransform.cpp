// This file implements the conversion of samples in an ICC profile's space into sRGB.
#include "imaging/SrgbTransform.h"

#include <lcms2.h>

#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"

namespace tt::imaging {

namespace {

cmsUInt32Number pixelType(ProfileSpace space, int components) {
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
    // Any other space: lcms2 reads the profile's own number of channels.
    (void)components;
    return PT_ANY;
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

} // namespace

std::shared_ptr<const SrgbTransform> SrgbTransform::create(const ColourProfile &from, Layout layout,
                                                           ConversionOptions options) {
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
        format(pixelType(from.space(), components), components, layout.sourceAlpha, copyAlpha);
    const cmsUInt32Number output =
        format(gray ? PT_GRAY : PT_RGB, gray ? 1 : 3, layout.targetAlpha, copyAlpha);
    // Shared across threads: no cache of the last colour, which one call would write while
    // another reads it.
    cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    if (options.blackPointCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    if (copyAlpha)
        flags |= cmsFLAGS_COPY_ALPHA;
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
    return transform;
}

SrgbTransform::~SrgbTransform() {
    if (m_handle)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle));
}

void SrgbTransform::convert(const std::uint8_t *src, std::uint8_t *dst, std::size_t count) const {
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
    if (width <= 0)
        return;
    for (int y = 0; y < height; ++y)
        convert(src + y * srcStride, dst + y * dstStride, static_cast<std::size_t>(width));
}

} // namespace tt::imaging
