#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tt::imaging {

// How a run of CCITT fax data was coded, as a PDF's /DecodeParms tell it.
struct FaxParameters {
    int width = 0;
    int height = 0;
    // < 0: two-dimensional Group 4; 0: one-dimensional Group 3; > 0: mixed Group 3.
    int k = 0;
    // Each coded row (Group 3: each end-of-line code) starts on a byte boundary.
    bool byteAlign = false;
    // Group 3 rows end with end-of-line codes.
    bool endOfLine = false;
    // The fax's black pixels are shown white: the picture is the fax in negative.
    bool negative = false;
};

// Wraps fax data, unchanged, in a little-endian TIFF file of one strip with the compression
// (2, 3 or 4), row coding options and photometric interpretation that make a TIFF reader show
// what the PDF shows. Empty when the data can't be carried so: TIFF has no form for byte-aligned
// Group 4 rows, nor for byte-aligned two-dimensional Group 3 rows without end-of-line codes.
class FaxTiff {
public:
    static bool canCarry(const FaxParameters &parameters);
    static std::vector<std::uint8_t> wrap(std::span<const std::uint8_t> data,
                                          const FaxParameters &parameters);
};

} // namespace tt::imaging
