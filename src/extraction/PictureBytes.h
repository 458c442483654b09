#pragma once

#include <algorithm>
#include <cstdint>

#include "extraction/ImageFacts.h"

namespace tt::extraction {

// What decoding an image whole may take at its peak, about: the decoded samples, the picture
// fitted to the record, and the encoder's copy of it; with withAlpha, its mask too.
inline std::uint64_t wholeImageBytes(const ImageFacts &facts, bool withAlpha) {
    const std::uint64_t pixels =
        std::uint64_t(std::max(facts.width, 0)) * std::uint64_t(std::max(facts.height, 0));
    const int masks = withAlpha && (facts.softMask != 0 || facts.mask != 0) ? 1 : 0;
    return pixels * static_cast<std::uint64_t>(std::max(facts.components, 1) + 4 + 4 + masks);
}

} // namespace tt::extraction
