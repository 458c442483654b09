#pragma once

#include <cstdint>
#include <span>

namespace tt::imaging {

// What a picture's file says of its colours, where its format can say it: nothing (device
// values, as the PDF library gives them), that they are sRGB's (converted through a profile),
// or the ICC profile its samples are in, written beside them unchanged.
struct ColourTag {
    bool srgb = false;
    // The profile's bytes, as the PDF stores them decoded; empty for none. Valid while the
    // picture is written.
    std::span<const std::uint8_t> profile;

    // A profile's data colour space (bytes 16 to 19 of its header) is gray or RGB.
    static bool grayProfile(std::span<const std::uint8_t> profile) {
        return profile.size() >= 20 && profile[16] == 'G' && profile[17] == 'R' &&
               profile[18] == 'A' && profile[19] == 'Y';
    }
    static bool rgbProfile(std::span<const std::uint8_t> profile) {
        return profile.size() >= 20 && profile[16] == 'R' && profile[17] == 'G' &&
               profile[18] == 'B' && profile[19] == ' ';
    }
};

} // namespace tt::imaging
