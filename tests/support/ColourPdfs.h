#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tt::test {

class PdfBuilder;

// Profiles the fixtures embed, read at run time from Debian's packages (colord-data,
// icc-profiles-free, libgs-common); none of them is copied into the repository.
inline const std::filesystem::path kAdobeRgbProfile =
    "/usr/share/color/icc/colord/AdobeRGB1998.icc";
inline const std::filesystem::path kProPhotoProfile = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
inline const std::filesystem::path kGrayLProfile = "/usr/share/color/icc/Gray-CIE_L.icc";
inline const std::filesystem::path kDefaultCmykProfile =
    "/usr/share/color/icc/ghostscript/default_cmyk.icc";
inline const std::filesystem::path kPsCmykProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// The whole file, or empty when it can't be read.
std::string fileBytes(const std::filesystem::path &file);

// Samples that cover a colour space: every component ramped across, mixed in bands down.
// components bytes a pixel, rows packed.
std::string colourRamp(int width, int height, int components);
// Solid bars of the process colours and their overprints (C, M, Y, K, CM, CY, MY, CMY, CMYK,
// paper), left to right: four bytes a pixel.
std::string cmykBars(int width, int height);

// One picture in a colour space of its own. add() puts the image (and what its colour space
// names: profiles, palettes, functions, an output intent) into the builder and returns the
// image's object number.
struct ColourImage {
    std::string name;
    int width = 0;
    int height = 0;
    std::function<int(PdfBuilder &)> add;
};

// The image alone on a page of its own size, drawn at one pixel a point.
std::string onePagePdf(const ColourImage &image);

// Every colour space the extraction converts: DeviceCMYK (ramps, bars, a JPEG, with an output
// intent), ICC-based RGB and gray with profiles other than sRGB, Lab, CalRGB, CalGray,
// Separation, DeviceN and Indexed over CMYK and over an ICC-based space. scale multiplies each
// side (1: a few hundred pixels across).
std::vector<ColourImage> colourImages(int scale = 1);

} // namespace tt::test
