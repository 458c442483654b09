#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tt::platform {

// SHA-256 of a byte stream fed in pieces; the manifest of a batch run names every picture's
// content with it, so that a later run can tell its own files from anyone else's.
class Sha256 {
public:
    Sha256();
    void update(const void *data, std::size_t size);
    // The digest as 64 lowercase hexadecimal digits; the object is spent afterwards.
    std::string finishHex();

    static std::string hexOf(const void *data, std::size_t size);

private:
    void block(const std::uint8_t *chunk);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_pending{};
    std::size_t m_pendingSize = 0;
    std::uint64_t m_length = 0;
};

} // namespace tt::platform
