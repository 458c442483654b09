#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text helpers shared by the raw scan, the security discovery and both rebuilds. Recovery works on
// raw bytes, so every text here is a byte string and every comparison is exact and case-sensitive.
namespace tt::recovery::text {

inline constexpr std::size_t npos = std::string_view::npos;

// The number rule: leading white space is skipped, an optional sign is taken, then decimal
// digits up to the first non-digit. No digit gives 0; a value beyond the 32-bit range is held
// at its nearest limit.
std::int32_t readNumber(std::string_view text);

// "%d" text of a number.
std::string decimalText(std::int32_t value);

// Index of the first occurrence of needle in haystack, or npos.
std::size_t find(std::string_view haystack, std::string_view needle);

inline bool contains(std::string_view haystack, std::string_view needle) {
    return find(haystack, needle) != npos;
}

// True when the first occurrence of needle is not at index 0. A span begins with its own
// header line, so this tells a string inside an object from one that opens the span.
inline bool containsAfterStart(std::string_view haystack, std::string_view needle) {
    const std::size_t at = find(haystack, needle);
    return at != npos && at > 0;
}

// At most count bytes of text from index from (fewer at the end, none past it).
inline std::string_view window(std::string_view text, std::size_t from, std::size_t count) {
    if (from >= text.size())
        return {};
    return text.substr(from, count);
}

// The bytes up to, not including, the first zero byte.
std::string_view upToZero(std::string_view bytes);

// "12 0 R " for a span that starts "12 0 obj": the text before the first "obj", then "R ".
std::string objectReference(std::string_view text);

} // namespace tt::recovery::text
