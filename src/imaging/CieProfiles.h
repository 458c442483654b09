#pragma once

#include <array>
#include <memory>

namespace tt::imaging {

class ColourContext;
class ColourProfile;

// ICC profiles for a PDF's CIE-based colour spaces, which the PDF library decodes as device
// spaces (CalRGB as DeviceRGB, CalGray as DeviceGray) or with a fixed range (Lab): each reads an
// image's 8-bit samples as stored and gives the colours its dictionary says. The values come
// from the file: a white point that is no white (Y not positive, X or Z not positive), a gamma
// that is not positive, a range that is empty, any value that is not finite makes no profile.
// Profiles are made in context and must go before it.

// CIE XYZ of a white point, as a dictionary's /WhitePoint gives it (Y normally 1).
using WhitePoint = std::array<double, 3>;

struct LabSpace {
    WhitePoint white{0.9642, 1.0, 0.8249};
    // The values of a sample's 0 and 255 for L*, a*, b*: the image's /Decode, or [0 100] and
    // the space's /Range. a* and b* are then clipped to range.
    std::array<double, 6> decode{0, 100, -100, 100, -100, 100};
    std::array<double, 4> range{-100, 100, -100, 100};
};

struct CalRgbSpace {
    WhitePoint white{0.9505, 1.0, 1.089};
    std::array<double, 3> gamma{1, 1, 1};
    // X, Y, Z of the full red, then green, then blue component, as /Matrix lists them.
    std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct CalGraySpace {
    WhitePoint white{0.9505, 1.0, 1.089};
    double gamma = 1;
};

// Three components of samples to Lab. Relative intents take the Lab as it is, its white the
// medium's; the absolute intent sees the white point.
std::shared_ptr<const ColourProfile> labProfile(const ColourContext &context, const LabSpace &lab);
// Three components to XYZ through the gamma of each and the matrix.
std::shared_ptr<const ColourProfile> calRgbProfile(const ColourContext &context,
                                                   const CalRgbSpace &cal);
// One component to the white point's gray through the gamma.
std::shared_ptr<const ColourProfile> calGrayProfile(const ColourContext &context,
                                                    const CalGraySpace &cal);

} // namespace tt::imaging
