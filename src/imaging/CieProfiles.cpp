// This file builds the ICC profiles of the PDF's CIE-based colour spaces (Lab, CalRGB, CalGray)
// from the numbers of their dictionaries.
#include "imaging/CieProfiles.h"

#include <algorithm>
#include <cmath>

#include <lcms2.h>

#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"

namespace tt::imaging {

namespace {

// Grid points a side of the table that takes Lab samples across: the decode is linear, which
// the table follows exactly; only a /Decode wider than the /Range puts the clip between them.
constexpr int kLabGrid = 33;

bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool usableWhite(const WhitePoint &white) {
    return finite({white[0], white[1], white[2]}) && white[0] > 0 && white[1] > 0 && white[2] > 0;
}

cmsCIEXYZ xyzOf(const WhitePoint &white) {
    // PDF's white points have Y = 1; one scaled otherwise is the same white.
    return {white[0] / white[1], 1.0, white[2] / white[1]};
}

cmsCIExyY xyYOf(const cmsCIEXYZ &xyz) {
    const double sum = xyz.X + xyz.Y + xyz.Z;
    return {xyz.X / sum, xyz.Y / sum, xyz.Y};
}

// One grid point of the Lab table: the samples' values (0 to 1 for 0 to 255) decoded to the
// space's Lab, in ICC's version 4 Lab encoding. The values stay as they are: relative to the
// space's white point, which relative colorimetric maps to the medium's white as it maps the
// connection space's D50, so that a white point changes colours only under the absolute
// intent, through the profile's media white (as Ghostscript reads Lab; Bradford's adaptation
// would move saturated colours a few units of delta E away from every other reader).
int sampleLab(const cmsFloat32Number in[], cmsFloat32Number out[], void *cargo) {
    const auto &lab = *static_cast<const LabSpace *>(cargo);
    const auto &d = lab.decode;
    const double l = std::clamp(d[0] + in[0] * (d[1] - d[0]), 0.0, 100.0);
    const double a = std::clamp(d[2] + in[1] * (d[3] - d[2]), lab.range[0], lab.range[1]);
    const double b = std::clamp(d[4] + in[2] * (d[5] - d[4]), lab.range[2], lab.range[3]);
    out[0] = static_cast<cmsFloat32Number>(l / 100.0);
    out[1] = static_cast<cmsFloat32Number>(std::clamp((a + 128.0) / 255.0, 0.0, 1.0));
    out[2] = static_cast<cmsFloat32Number>(std::clamp((b + 128.0) / 255.0, 0.0, 1.0));
    return 1;
}

cmsToneCurve *gammaCurve(cmsContext context, double gamma) {
    return cmsBuildGamma(context, gamma);
}

} // namespace

std::shared_ptr<const ColourProfile> labProfile(const ColourContext &context, const LabSpace &lab) {
    const auto &d = lab.decode;
    const auto &r = lab.range;
    if (!context || !usableWhite(lab.white) ||
        !finite({d[0], d[1], d[2], d[3], d[4], d[5], r[0], r[1], r[2], r[3]}) || r[0] > r[1] ||
        r[2] > r[3])
        return nullptr;
    auto ctx = static_cast<cmsContext>(context.handle());
    LabSpace cargo = lab;
    const cmsCIEXYZ white = xyzOf(lab.white);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(ctx);
    if (!profile)
        return nullptr;
    // Samples of three components read as an input device's, to Lab: the transforms take them
    // as they are stored, with nothing to unpack. A generic three-component space rather than
    // RGB or Lab, whose white and black lcms2 would pin at the samples' extremes (255, 255, 255
    // made paper white) where the decode puts other colours.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSig3colorData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *pipeline = cmsPipelineAlloc(ctx, 3, 3);
    cmsStage *table = cmsStageAllocCLutFloat(ctx, kLabGrid, 3, 3, nullptr);
    bool made = pipeline && table && cmsStageSampleCLutFloat(table, sampleLab, &cargo, 0) &&
                cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    if (!made && table)
        cmsStageFree(table);
    made = made && cmsWriteTag(profile, cmsSigAToB0Tag, pipeline) &&
           cmsWriteTag(profile, cmsSigMediaWhitePointTag, &white);
    if (pipeline)
        cmsPipelineFree(pipeline);
    if (!made) {
        cmsCloseProfile(profile);
        return nullptr;
    }
    return ColourProfile::adopt(context, profile);
}

std::shared_ptr<const ColourProfile> calRgbProfile(const ColourContext &context,
                                                   const CalRgbSpace &cal) {
    const auto &g = cal.gamma;
    const auto &m = cal.matrix;
    if (!context || !usableWhite(cal.white) || !finite({g[0], g[1], g[2]}) || g[0] <= 0 ||
        g[1] <= 0 || g[2] <= 0 || !finite({m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}))
        return nullptr;
    auto ctx = static_cast<cmsContext>(context.handle());
    const cmsCIEXYZ white = xyzOf(cal.white);
    const cmsCIExyY whiteXyY = xyYOf(white);
    // The profile is made on sRGB's primaries for its header, white point and adaptation; the
    // space's own matrix then replaces the colorants, adapted from its white point to D50.
    const cmsCIExyYTRIPLE placeholder = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve *curves[3] = {gammaCurve(ctx, g[0]), gammaCurve(ctx, g[1]), gammaCurve(ctx, g[2])};
    cmsHPROFILE profile = curves[0] && curves[1] && curves[2]
                              ? cmsCreateRGBProfileTHR(ctx, &whiteXyY, &placeholder, curves)
                              : nullptr;
    for (cmsToneCurve *curve : curves)
        if (curve)
            cmsFreeToneCurve(curve);
    if (!profile)
        return nullptr;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    bool made = true;
    for (int k = 0; k < 3 && made; ++k) {
        const cmsCIEXYZ column = {m[k * 3], m[k * 3 + 1], m[k * 3 + 2]};
        cmsCIEXYZ adapted;
        made = cmsAdaptToIlluminant(&adapted, &white, cmsD50_XYZ(), &column) &&
               cmsWriteTag(profile, colorants[k], &adapted);
    }
    if (!made) {
        cmsCloseProfile(profile);
        return nullptr;
    }
    return ColourProfile::adopt(context, profile);
}

std::shared_ptr<const ColourProfile> calGrayProfile(const ColourContext &context,
                                                    const CalGraySpace &cal) {
    if (!context || !usableWhite(cal.white) || !std::isfinite(cal.gamma) || cal.gamma <= 0)
        return nullptr;
    auto ctx = static_cast<cmsContext>(context.handle());
    const cmsCIExyY white = xyYOf(xyzOf(cal.white));
    cmsToneCurve *curve = gammaCurve(ctx, cal.gamma);
    cmsHPROFILE profile = curve ? cmsCreateGrayProfileTHR(ctx, &white, curve) : nullptr;
    if (curve)
        cmsFreeToneCurve(curve);
    return ColourProfile::adopt(context, profile);
}

} // namespace tt::imaging
