// The profiles of Lab, CalRGB and CalGray against lcms2's own conversion of the colours their
// dictionaries say, computed here in double precision from the same samples.
#include "imaging/CieProfiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"
#include "imaging/SrgbTransform.h"

namespace tt::imaging {
namespace {

using Xyz = std::function<cmsCIEXYZ(const std::uint8_t *sample)>;

const cmsCIEXYZ kD65{0.9505, 1.0, 1.089};

cmsCIEXYZ toD50(const cmsCIEXYZ &white, const cmsCIEXYZ &xyz) {
    cmsCIEXYZ adapted;
    cmsAdaptToIlluminant(&adapted, &white, cmsD50_XYZ(), &xyz);
    return adapted;
}

// Every sample of components components in steps of 17 (0, 17, ..., 255).
std::vector<std::uint8_t> samples(int components) {
    std::vector<std::uint8_t> out;
    const int steps = 16;
    int total = 1;
    for (int k = 0; k < components; ++k)
        total *= steps;
    for (int i = 0; i < total; ++i)
        for (int k = 0, v = i; k < components; ++k, v /= steps)
            out.push_back(static_cast<std::uint8_t>(v % steps * 17));
    return out;
}

// How far the profile's conversion of the samples is from lcms2's conversion of their colour
// (XYZ, D50) to sRGB, computed in double precision, both relative colorimetric with black point
// compensation: the largest difference of a channel, and the mean and 95th percentile of delta E.
// Past sRGB's gamut each channel is clipped, a fold that lcms2's table for a whole conversion
// (eight-bit samples are converted through one) follows only between its grid points: colours
// are compared where they are inside it.
struct Difference {
    int channel = 0;
    double mean = 0;
    double p95 = 0;
};

Difference differenceOf(const ColourProfile &profile, int components, const Xyz &xyzOf) {
    const std::vector<std::uint8_t> in = samples(components);
    const std::size_t count = in.size() / components;
    auto transform = SrgbTransform::create(profile, {});
    if (!transform)
        return {1000, 1000, 1000};
    std::vector<std::uint8_t> ours(count * 3);
    transform->convert(in.data(), ours.data(), count);

    // Through Lab rather than XYZ: lcms2's XYZ encoding clips what lies past the spectrum
    // locus, as an extreme Lab sample does, where its Lab keeps it.
    std::vector<cmsCIELab> lab(count);
    for (std::size_t i = 0; i < count; ++i) {
        const cmsCIEXYZ xyz = xyzOf(&in[i * components]);
        cmsXYZ2Lab(cmsD50_XYZ(), &lab[i], &xyz);
    }
    cmsHPROFILE labSpace = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM reference =
        cmsCreateTransform(labSpace, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
    std::vector<std::uint8_t> theirs(count * 3);
    cmsDoTransform(reference, lab.data(), theirs.data(), static_cast<cmsUInt32Number>(count));
    cmsHTRANSFORM back = cmsCreateTransform(srgb, TYPE_RGB_8, labSpace, TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<cmsCIELab> ourLab(count), theirLab(count);
    cmsDoTransform(back, ours.data(), ourLab.data(), static_cast<cmsUInt32Number>(count));
    cmsDoTransform(back, theirs.data(), theirLab.data(), static_cast<cmsUInt32Number>(count));
    for (cmsHTRANSFORM t : {reference, back})
        cmsDeleteTransform(t);
    cmsCloseProfile(labSpace);
    cmsCloseProfile(srgb);

    Difference difference;
    std::vector<double> deltas;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *t = &theirs[i * 3];
        if (std::min({t[0], t[1], t[2]}) == 0 || std::max({t[0], t[1], t[2]}) == 255)
            continue;
        for (int k = 0; k < 3; ++k)
            difference.channel =
                std::max(difference.channel, std::abs(int{ours[i * 3 + k]} - int{t[k]}));
        deltas.push_back(cmsDeltaE(&ourLab[i], &theirLab[i]));
    }
    if (deltas.empty())
        return {1000, 1000, 1000};
    std::sort(deltas.begin(), deltas.end());
    for (double d : deltas)
        difference.mean += d / static_cast<double>(deltas.size());
    difference.p95 = deltas[deltas.size() * 95 / 100];
    return difference;
}

TEST(CieProfiles, LabDecodesByItsRange) {
    ColourContext context;
    struct Case {
        const char *name;
        LabSpace lab;
    };
    const Case cases[] = {
        {"D50, default range", {}},
        {"D65, narrow range", {{0.9505, 1, 1.089}, {0, 100, -60, 60, -40, 80}, {-60, 60, -40, 80}}},
        // A /Decode past the /Range: a* and b* are clipped to the range.
        {"decode past the range",
         {{0.9642, 1, 0.8249}, {0, 100, -128, 127, -128, 127}, {-50, 50, -50, 50}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = labProfile(context, c.lab);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->components(), 3);
        // Relative colorimetric takes the values as they are, whatever the white point.
        const Xyz xyz = [&](const std::uint8_t *s) {
            const auto &d = c.lab.decode;
            const auto &r = c.lab.range;
            const cmsCIELab lab{d[0] + s[0] / 255.0 * (d[1] - d[0]),
                                std::clamp(d[2] + s[1] / 255.0 * (d[3] - d[2]), r[0], r[1]),
                                std::clamp(d[4] + s[2] / 255.0 * (d[5] - d[4]), r[2], r[3])};
            cmsCIEXYZ out;
            cmsLab2XYZ(cmsD50_XYZ(), &out, &lab);
            return out;
        };
        // lcms2 takes the whole conversion of eight-bit samples through a table of its own, on a
        // grid they fall between: colours follow it to a fraction of a unit of delta E (a wrong
        // range or encoding costs tens).
        const Difference difference = differenceOf(*profile, 3, xyz);
        EXPECT_LE(difference.mean, 1.0);
        EXPECT_LE(difference.p95, 2.0);
        // That table is lcms2's own optimised one, as for a profile of a named space: samples
        // of the profile's generic three-component space, not a space left open, which lcms2
        // evaluates a pixel at a time through the whole pipeline.
        const std::vector<std::uint8_t> in = samples(3);
        const auto count = static_cast<cmsUInt32Number>(in.size() / 3);
        std::vector<std::uint8_t> ours(in.size()), theirs(in.size());
        SrgbTransform::create(*profile, {})->convert(in.data(), ours.data(), count);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM own = cmsCreateTransform(
            static_cast<cmsHPROFILE>(profile->handle()),
            COLORSPACE_SH(PT_MCH3) | CHANNELS_SH(3) | BYTES_SH(1), srgb, TYPE_RGB_8,
            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
        ASSERT_TRUE(own);
        cmsDoTransform(own, in.data(), theirs.data(), count);
        cmsDeleteTransform(own);
        cmsCloseProfile(srgb);
        EXPECT_EQ(ours, theirs);
    }
}

TEST(CieProfiles, LabWhitePointIsTheMediumsUnderTheAbsoluteIntent) {
    ColourContext context;
    // Paper white, L* 100, under two white points.
    const std::uint8_t white[3] = {255, 128, 128};
    const auto shown = [&](const WhitePoint &point) {
        LabSpace lab{point, {0, 100, -128, 127, -128, 127}, {-128, 127, -128, 127}};
        std::array<std::uint8_t, 3> rgb{};
        const auto profile = labProfile(context, lab);
        auto transform = profile ? SrgbTransform::create(
                                       *profile, {}, {RenderingIntent::AbsoluteColorimetric, false})
                                 : nullptr;
        if (transform)
            transform->convert(white, rgb.data(), 1);
        return rgb;
    };
    // The connection space's white (D50) is the display's white; D65 is bluer than it.
    const auto d50 = shown({0.9642, 1, 0.8249});
    for (int k = 0; k < 3; ++k)
        EXPECT_GE(d50[k], 253) << k;
    const auto d65 = shown({0.9505, 1, 1.089});
    EXPECT_GT(int{d65[2]} - int{d65[0]}, 10);
}

TEST(CieProfiles, CalRgbTakesItsGammaAndMatrix) {
    ColourContext context;
    // Adobe's example of a CalRGB space, and one whose gammas differ.
    const CalRgbSpace cases[] = {
        {{0.9505, 1, 1.089},
         {1.8, 1.8, 1.8},
         {0.4497, 0.2446, 0.0252, 0.3163, 0.672, 0.1412, 0.1845, 0.0833, 0.9227}},
        {{0.9642, 1, 0.8249}, {2.2, 1.0, 1.5}, {0.6, 0.3, 0.02, 0.25, 0.65, 0.1, 0.11, 0.05, 0.7}},
    };
    for (const CalRgbSpace &cal : cases) {
        const auto profile = calRgbProfile(context, cal);
        ASSERT_TRUE(profile);
        const Xyz xyz = [&](const std::uint8_t *s) {
            double abc[3];
            for (int k = 0; k < 3; ++k)
                abc[k] = std::pow(s[k] / 255.0, cal.gamma[k]);
            const auto &m = cal.matrix;
            const cmsCIEXYZ out{m[0] * abc[0] + m[3] * abc[1] + m[6] * abc[2],
                                m[1] * abc[0] + m[4] * abc[1] + m[7] * abc[2],
                                m[2] * abc[0] + m[5] * abc[1] + m[8] * abc[2]};
            return toD50({cal.white[0], cal.white[1], cal.white[2]}, out);
        };
        // A matrix and curves, which lcms2 carries across exactly: one step of 8 bits at most.
        EXPECT_LE(differenceOf(*profile, 3, xyz).channel, 1);
    }
}

TEST(CieProfiles, CalGrayTakesItsGamma) {
    ColourContext context;
    const CalGraySpace cal{{0.9505, 1, 1.089}, 1.8};
    const auto profile = calGrayProfile(context, cal);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->components(), 1);
    const Xyz xyz = [&](const std::uint8_t *s) {
        const double y = std::pow(s[0] / 255.0, cal.gamma);
        return toD50(kD65, {kD65.X * y, kD65.Y * y, kD65.Z * y});
    };
    EXPECT_LE(differenceOf(*profile, 1, xyz).channel, 1);
}

TEST(CieProfiles, NumbersThatSayNoColourMakeNoProfile) {
    ColourContext context;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(labProfile(context, {{0.95, 0, 1.08}}));
    EXPECT_FALSE(labProfile(context, {{-0.95, 1, 1.08}}));
    EXPECT_FALSE(labProfile(context, {{0.9642, 1, 0.8249}, {0, nan, -100, 100, -100, 100}}));
    EXPECT_FALSE(labProfile(
        context, {{0.9642, 1, 0.8249}, {0, 100, -100, 100, -100, 100}, {50, -50, -100, 100}}));
    EXPECT_FALSE(calRgbProfile(context, {{0.95, 1, 1.08}, {0, 1, 1}}));
    EXPECT_FALSE(
        calRgbProfile(context, {{0.95, 1, 1.08}, {1, 1, 1}, {inf, 0, 0, 0, 1, 0, 0, 0, 1}}));
    EXPECT_FALSE(calRgbProfile(context, {{nan, 1, 1.08}}));
    EXPECT_FALSE(calGrayProfile(context, {{0.95, 1, 1.08}, -2.2}));
    EXPECT_FALSE(calGrayProfile(context, {{0.95, 1, 0}, 2.2}));
}

} // namespace
} // namespace tt::imaging
