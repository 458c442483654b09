#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "extraction/PassObserver.h"

namespace tt::extraction {

// A picture kept beyond the call that handed it over: its pixels and byte forms copied, the
// picture's views pointing at the copies.
class HeldPicture {
public:
    explicit HeldPicture(const ExtractedPicture &picture);
    HeldPicture(const HeldPicture &) = delete;
    HeldPicture &operator=(const HeldPicture &) = delete;

    ExtractedPicture &picture() { return m_picture; }

private:
    ExtractedPicture m_picture;
    // Not a vector: its zero-filling would cost as much as the copy.
    std::unique_ptr<std::uint8_t[]> m_samples;
    std::unique_ptr<std::uint8_t[]> m_deep;
    std::unique_ptr<std::uint8_t[]> m_indices;
    std::vector<std::uint8_t> m_palette;
    std::vector<std::uint8_t> m_jpeg;
    std::vector<std::uint8_t> m_stored;
    std::vector<std::uint8_t> m_globals;
    std::vector<std::uint8_t> m_profile;
};

} // namespace tt::extraction
