#pragma once

#include <cstdint>

namespace tt::recovery {

// Object number given to trailer markers and trailer spans.
inline constexpr std::int32_t kTrailerNumber = 999999999;

// One marker the raw scan found on a line.
struct RawMarker {
    // 'S' object header line, 'E' "endobj", 'T' "trailer", 'D' "%%EOF".
    char kind = 0;
    // Byte offset in the file data: the line start for 'S' and 'D', the string itself for 'E'
    // and 'T'.
    std::uint32_t offset = 0;
    // Object number for 'S', kTrailerNumber for 'T', 0 otherwise.
    std::int32_t value = 0;

    friend bool operator==(const RawMarker &, const RawMarker &) = default;
};

// A stretch of the file data that holds one object (or one trailer).
struct ObjectSpan {
    std::int32_t number = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;

    friend bool operator==(const ObjectSpan &, const ObjectSpan &) = default;
};

} // namespace tt::recovery
