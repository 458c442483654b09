/*
 * Checks the conversion of samples into sRGB against lcms2's own output, and that profiles and
 * transforms give back the memory they charge. Profile bytes are opened in a ColourContext, the
 * resulting ColourProfile goes to SrgbTransform::create, and the transform converts packed pixels
 * or rows. The context is declared before the profiles and transforms made from it, so it is
 * destroyed after them. The last two tests give the context a MemoryBudget and read from its count
 * whether anything stayed charged. Profiles come from files, and a test whose main profile is
 * absent skips.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"
#include "imaging/SrgbTransform.h"
#include "platform/MemoryBudget.h"
#include "support/ColourPdfs.h"

namespace {

using tt::imaging::ColourContext;
using tt::imaging::ColourProfile;
using tt::imaging::ConversionOptions;
using tt::imaging::ProfileSpace;
using tt::imaging::RenderingIntent;
using tt::imaging::SrgbTransform;

std::vector<std::uint8_t> bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

// lcms2's own transform of the same samples into its sRGB, made without our context.
std::vector<std::uint8_t> lcmsReference(const std::filesystem::path &profileFile,
                                        cmsUInt32Number inputFormat, int intent, bool bpc,
                                        bool direct, const std::vector<std::uint8_t> &samples,
                                        int pixels) {
    cmsHPROFILE source = cmsOpenProfileFromFile(profileFile.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // A four-component table on the grid the transforms use.
    const cmsUInt32Number table =
        T_CHANNELS(inputFormat) == 4 ? cmsFLAGS_GRIDPOINTS(SrgbTransform::kCmykGridPoints) : 0;
    // The flags part the two evaluations. Direct switches lcms2's optimisation off, so pixels go
    // through the whole pipeline; otherwise lcms2 may build a table, on a set grid for four
    // components and on its own choice (0) for fewer.
    cmsHTRANSFORM transform = cmsCreateTransform(source, inputFormat, srgb, TYPE_RGB_8, intent,
                                                 (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0) |
                                                     (direct ? cmsFLAGS_NOOPTIMIZE : table));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels) * 3);
    cmsDoTransform(transform, samples.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

// One profile with the space and component count it must report, the lcms2 format of its samples,
// and the options used on both sides. lcmsFormat must describe the same packed layout as
// components, or the reference would read other pixels than the transform.
struct ProfileCase {
    const char *name;
    std::filesystem::path profile;
    ProfileSpace space;
    int components;
    cmsUInt32Number lcmsFormat;
    ConversionOptions options;
    SrgbTransform::Evaluation evaluation = SrgbTransform::Evaluation::Tabulated;
};

class SrgbTransformTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(SrgbTransformTest, GivesLcmsOwnTransformOfTheSameSamples) {
    const ProfileCase &c = GetParam();
    if (!std::filesystem::exists(c.profile))
        GTEST_SKIP() << c.profile << " is not installed";
    ColourContext context;
    ASSERT_TRUE(context);
    const auto profile = ColourProfile::fromBytes(context, bytesOf(tt::test::fileBytes(c.profile)));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->space(), c.space);
    EXPECT_EQ(profile->components(), c.components);
    // The empty layout gives three bytes a pixel without alpha, as the reference does.
    const auto transform = SrgbTransform::create(*profile, {}, c.options, c.evaluation);
    ASSERT_TRUE(transform);

    constexpr int kWidth = 61, kHeight = 23;
    const std::vector<std::uint8_t> samples =
        bytesOf(tt::test::colourRamp(kWidth, kHeight, c.components));
    std::vector<std::uint8_t> ours(static_cast<std::size_t>(kWidth) * kHeight * 3);
    // Strides are in bytes: for CMYK a row is 61 * 4 = 244 bytes in and 61 * 3 = 183 out.
    transform->convertRows(samples.data(), kWidth * c.components, ours.data(), kWidth * 3, kWidth,
                           kHeight);
    // The reference takes all 61 * 23 = 1403 pixels as one run, which works because the rows are
    // packed. The intent is passed as a plain number, so RenderingIntent must keep the values of
    // lcms2's intents. Equality is exact: one differing byte fails.
    EXPECT_EQ(ours, lcmsReference(c.profile, c.lcmsFormat, static_cast<int>(c.options.intent),
                                  c.options.blackPointCompensation,
                                  c.evaluation == SrgbTransform::Evaluation::Direct, samples,
                                  kWidth * kHeight));
}

const ConversionOptions kRelativeBpc{RenderingIntent::RelativeColorimetric, true};
// The last argument names each instance after its case. gtest requires these names to be unique
// and made of letters, digits and underscores, so a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SrgbTransformTest,
    ::testing::Values(ProfileCase{"DefaultCmyk", tt::test::kDefaultCmykProfile, ProfileSpace::Cmyk,
                                  4, TYPE_CMYK_8, kRelativeBpc},
                      ProfileCase{"DefaultCmykDirect", tt::test::kDefaultCmykProfile,
                                  ProfileSpace::Cmyk, 4, TYPE_CMYK_8, kRelativeBpc,
                                  SrgbTransform::Evaluation::Direct},
                      ProfileCase{"DefaultCmykPerceptual",
                                  tt::test::kDefaultCmykProfile,
                                  ProfileSpace::Cmyk,
                                  4,
                                  TYPE_CMYK_8,
                                  {RenderingIntent::Perceptual, true}},
                      ProfileCase{"PsCmykWithoutBpc",
                                  tt::test::kPsCmykProfile,
                                  ProfileSpace::Cmyk,
                                  4,
                                  TYPE_CMYK_8,
                                  {RenderingIntent::RelativeColorimetric, false}},
                      ProfileCase{"AdobeRgb", tt::test::kAdobeRgbProfile, ProfileSpace::Rgb, 3,
                                  TYPE_RGB_8, kRelativeBpc},
                      ProfileCase{"ProPhoto", tt::test::kProPhotoProfile, ProfileSpace::Rgb, 3,
                                  TYPE_RGB_8, kRelativeBpc},
                      ProfileCase{"ProPhotoDirect", tt::test::kProPhotoProfile, ProfileSpace::Rgb,
                                  3, TYPE_RGB_8, kRelativeBpc, SrgbTransform::Evaluation::Direct},
                      ProfileCase{"GrayL", tt::test::kGrayLProfile, ProfileSpace::Gray, 1,
                                  TYPE_GRAY_8, kRelativeBpc}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SrgbTransformLayoutTest, AlphaIsCarriedOrLeftAndGrayStaysOneComponent) {
    ColourContext context;
    const auto cmyk = ColourProfile::fromBytes(
        context, bytesOf(tt::test::fileBytes(tt::test::kDefaultCmykProfile)));
    if (!cmyk)
        GTEST_SKIP() << "no CMYK profile";
    // Opaque pixels with alpha convert as they do without it; the alpha byte is copied.
    const std::vector<std::uint8_t> plain = {255, 0, 0, 0, 0, 255, 0, 0, 30, 60, 90, 120};
    // The same three pixels at five bytes each, with an alpha of 255 after the four inks.
    const std::vector<std::uint8_t> withAlpha = {255, 0,   0,  0,  255, 0,   255, 0,
                                                 0,   255, 30, 60, 90,  120, 255};
    // The targets with a fourth byte start with marks, 0x11 and 0x77, that show which bytes a
    // conversion wrote.
    std::vector<std::uint8_t> rgb(9), rgba(12, 0x11), kept(12, 0x77);
    SrgbTransform::create(*cmyk, {})->convert(plain.data(), rgb.data(), 3);
    // Both flags set: five bytes are read and four written a pixel, the fourth being the source's
    // alpha.
    SrgbTransform::create(*cmyk, {SrgbTransform::Output::Rgb, true, true})
        ->convert(withAlpha.data(), rgba.data(), 3);
    // No alpha in the source but room for one in the target: four bytes are read, and the target
    // is stepped by four with its fourth byte left at 0x77.
    SrgbTransform::create(*cmyk, {SrgbTransform::Output::Rgb, false, true})
        ->convert(plain.data(), kept.data(), 3);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(rgba[i * 4 + k], rgb[i * 3 + k]) << "pixel " << i;
            EXPECT_EQ(kept[i * 4 + k], rgb[i * 3 + k]) << "pixel " << i;
        }
        EXPECT_EQ(rgba[i * 4 + 3], 255);
        EXPECT_EQ(kept[i * 4 + 3], 0x77) << "a target's own alpha stays";
    }
    // Process cyan is no longer 00FFFF.
    EXPECT_LT(rgb[0], 100);
    // Taking 255 minus the ink would give green 255 for this pixel, so the bound shows that the
    // profile decided the colour.
    EXPECT_LT(rgb[1], 240);

    // A gray source kept gray: one byte, sRGB's encoding of the same lightness as its RGB.
    if (std::filesystem::exists(tt::test::kGrayLProfile)) {
        const auto gray = ColourProfile::fromBytes(
            context, bytesOf(tt::test::fileBytes(tt::test::kGrayLProfile)));
        ASSERT_TRUE(gray);
        std::vector<std::uint8_t> ramp(256), asGray(256), asRgb(768);
        for (int i = 0; i < 256; ++i)
            ramp[i] = static_cast<std::uint8_t>(i);
        const auto toGray = SrgbTransform::create(*gray, {SrgbTransform::Output::Gray});
        ASSERT_TRUE(toGray);
        EXPECT_EQ(toGray->targetBytes(), 1);
        toGray->convert(ramp.data(), asGray.data(), 256);
        SrgbTransform::create(*gray, {})->convert(ramp.data(), asRgb.data(), 256);
        // The gray byte is compared with the green of the RGB result, within one level because the
        // two transforms round on their own.
        for (int i = 0; i < 256; ++i)
            EXPECT_NEAR(asGray[i], asRgb[i * 3 + 1], 1) << "gray " << i;
    }
    EXPECT_FALSE(SrgbTransform::create(*cmyk, {SrgbTransform::Output::Gray}))
        << "a colour profile has no gray of its own";
}

TEST(ColourContextTest, ChargesTheBudgetAndGivesEveryByteBack) {
    const std::vector<std::uint8_t> profileBytes =
        bytesOf(tt::test::fileBytes(tt::test::kDefaultCmykProfile));
    if (profileBytes.empty())
        GTEST_SKIP() << "no CMYK profile";
    tt::platform::MemoryBudget budget(64u << 20);
    {
        ColourContext context(&budget);
        // Taken after the context is made, so that what the context itself holds is not counted as
        // the profile's or the transform's.
        const std::uint64_t bare = budget.used();
        {
            // The profile and the transform end with this inner block, so the check after it sees
            // what the context alone holds.
            const auto profile = ColourProfile::fromBytes(context, profileBytes);
            ASSERT_TRUE(profile);
            const auto transform = SrgbTransform::create(*profile, {});
            ASSERT_TRUE(transform);
            // The profile's copy and the transform's tables are the budget's.
            EXPECT_GT(budget.used(), bare + profileBytes.size());
            EXPECT_GT(context.held(), profileBytes.size());
        }
        EXPECT_EQ(budget.used(), bare);
    }
    EXPECT_EQ(budget.used(), 0u);

    // Under a bound smaller than the profile, it does not open, and nothing stays charged.
    tt::platform::MemoryBudget small(64u << 10);
    {
        ColourContext context(&small);
        // The context itself has to fit in the 64 KiB, so the failure below comes from the
        // profile.
        ASSERT_TRUE(context);
        EXPECT_FALSE(ColourProfile::fromBytes(context, profileBytes));
    }
    EXPECT_EQ(small.used(), 0u);
}

// Bytes that are no profile lcms2 can read, or no profile a sample is read in: each is none, and
// nothing stays charged.
TEST(ColourProfileTest, WhatIsNoUsableProfileIsNone) {
    const std::vector<std::uint8_t> real = bytesOf(tt::test::fileBytes(tt::test::kAdobeRgbProfile));
    // The changes below write as far as byte 131 and the cut copy takes 200 bytes, so a shorter
    // file could not serve.
    if (real.size() < 200)
        GTEST_SKIP() << "no RGB profile";
    std::mt19937 random(23);
    std::vector<std::uint8_t> noise(4096);
    for (auto &b : noise)
        b = static_cast<std::uint8_t>(random());
    // The header's 128 bytes and the tag count's four leave 68 for the tag table: five entries of
    // 12 bytes and part of a sixth.
    std::vector<std::uint8_t> cut(real.begin(), real.begin() + 200);
    // The tag count claims four billion tags.
    std::vector<std::uint8_t> manyTags = real;
    manyTags[128] = manyTags[129] = manyTags[130] = manyTags[131] = 0xFF;
    // Every tag's offset points far past the end.
    std::vector<std::uint8_t> farTags = real;
    const std::uint32_t tags = (real[128] << 24) | (real[129] << 16) | (real[130] << 8) | real[131];
    // An entry is signature, offset and size, four bytes each, so + 4 is the offset's top byte,
    // and 0x7F there makes the offset at least 0x7F000000, about two billion. The second condition
    // keeps the writes inside the vector should the count claim more entries than the file holds.
    for (std::uint32_t t = 0; t < tags && 132 + t * 12 + 8 <= farTags.size(); ++t)
        farTags[132 + t * 12 + 4] = 0x7F;
    // A device link has no device space of its own to read samples in.
    std::vector<std::uint8_t> link = real;
    link[12] = 'l', link[13] = 'i', link[14] = 'n', link[15] = 'k';
    const std::vector<std::uint8_t> tooLarge(ColourProfile::kMaxBytes + 1, 0);
    // A colour space no ICC version names.
    std::vector<std::uint8_t> unknownSpace = real;
    unknownSpace[16] = 0xC7, unknownSpace[17] = 0x52, unknownSpace[18] = 0x9B,
    unknownSpace[19] = 0x59;

    tt::platform::MemoryBudget budget(16u << 20);
    {
        ColourContext context(&budget);
        // The list holds pointers, so the buffers, one of them over the size limit, are not copied
        // into it.
        for (const auto &[name, bytes] :
             std::vector<std::pair<const char *, const std::vector<std::uint8_t> *>>{
                 {"noise", &noise},
                 {"cut", &cut},
                 {"many tags", &manyTags},
                 {"far tags", &farTags},
                 {"link", &link},
                 {"unknown space", &unknownSpace},
                 {"too large", &tooLarge}}) {
            const auto profile = ColourProfile::fromBytes(context, *bytes);
            // A profile may parse with broken tags; it must then make no transform.
            EXPECT_TRUE(!profile || !SrgbTransform::create(*profile, {})) << name;
        }
        EXPECT_FALSE(ColourProfile::fromBytes(context, {})) << "empty";
        EXPECT_FALSE(ColourProfile::fromFile(context, "/nonexistent/profile.icc"));
    }
    // Read after the context is gone, so a byte left charged by any of the attempts above would
    // show here.
    EXPECT_EQ(budget.used(), 0u);
}

} // namespace
