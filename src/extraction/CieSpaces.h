#pragma once

#include <memory>
#include <optional>
#include <string>

#include "imaging/CieProfiles.h"

struct fz_context;
struct fz_image;
struct pdf_obj;

namespace tt::imaging {
class ColourContext;
class ColourProfile;
} // namespace tt::imaging

namespace tt::extraction {

// A PDF's CIE-based colour space (Lab, CalRGB, CalGray) as its dictionary gives it. The PDF
// library keeps none of these numbers: it reads CalRGB as DeviceRGB, CalGray as DeviceGray and
// Lab with a fixed range, so they are read from the file here, as outside input.
struct CieSpace {
    enum class Family { Lab, CalRgb, CalGray };
    Family family = Family::Lab;
    imaging::LabSpace lab;
    imaging::CalRgbSpace rgb;
    imaging::CalGraySpace gray;

    // The numbers as text: spaces with the same key have the same profile.
    std::string key() const;
    // The space's profile, made in context; none when its numbers make none.
    std::shared_ptr<const imaging::ColourProfile>
    profile(const imaging::ColourContext &context) const;

    // The space of the colour-space object space (a name or an array, direct or not); none for
    // any other family, or a dictionary without a usable /WhitePoint. decode is an image's
    // /Decode array, which gives a Lab image's samples their values (else [0 100] and the
    // space's /Range); null for a palette's entries. No call throws.
    static std::optional<CieSpace> read(fz_context *ctx, pdf_obj *space, pdf_obj *decode);
};

// A Lab image whose samples come out as the file stores them: the library's own decode of Lab
// (its fixed range taken as fractions of the sample's scale) saturates them, which no profile
// can undo. Takes over image and returns the image to decode instead: a copy over the same
// compressed data, or image itself when it is no Lab image held compressed. No call throws.
fz_image *withStoredLabSamples(fz_context *ctx, fz_image *image);

} // namespace tt::extraction
