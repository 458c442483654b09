#pragma once

#include <algorithm>
#include <cstdint>

#include "extraction/ImageFacts.h"

namespace tt::extraction {

// What decoding an image whole may take at its peak, about: the decoded samples, the picture
// fitted to the record, and the encoder's copy of it; with withAlpha, its mask too. Samples of 16
// bits take twice the bytes decoded, and come also at that depth with the PNG rows made of them.
inline std::uint64_t wholeImageBytes(const ImageFacts &facts, bool withAlpha) {
    const std::uint64_t pixels =
        std::uint64_t(std::max(facts.width, 0)) * std::uint64_t(std::max(facts.height, 0));
    const int masks = withAlpha && (facts.softMask != 0 || facts.mask != 0) ? 1 : 0;
    const int components = std::max(facts.components, 1);
    const int deep = facts.bitsPerComponent == 16 ? components * (1 + 2 + 2) : 0;
    return pixels * static_cast<std::uint64_t>(components + 4 + 4 + masks + deep);
}

} // namespace tt::extraction
