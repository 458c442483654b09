#pragma once

#include <cstdint>
#include <span>

namespace tt::extraction {

// True when bytes are a baseline (SOF0) JPEG stream of 8-bit samples with the given number
// of components and size, the form every JPEG reader shows the same way the library
// decodes it. Progressive, lossless and arithmetic-coded streams are refused.
bool isBaselineJpeg(std::span<const std::uint8_t> bytes, int components, int width, int height);

} // namespace tt::extraction
