#include "recovery/PdfTextRules.h"

#include <cstring>
#include <limits>

namespace tt::recovery::text {

std::int32_t readNumber(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and hold the value once it leaves the 32-bit range, so that a
    // long run of digits in damaged data never overflows.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < limit)
            value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::string decimalText(std::int32_t value) {
    return std::to_string(value);
}

std::size_t find(std::string_view haystack, std::string_view needle) {
    if (needle.empty())
        return 0;
    if (haystack.size() < needle.size())
        return npos;
    // glibc's memmem is several times faster than a character loop, which matters on the
    // long texts of uncompressed streams.
    const void *at = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char *>(at) - haystack.data()) : npos;
}

std::string_view upToZero(std::string_view bytes) {
    if (bytes.empty())
        return bytes;
    const void *zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, static_cast<const char *>(zero) - bytes.data()) : bytes;
}

std::string objectReference(std::string_view text) {
    const std::size_t obj = find(text, "obj");
    std::string reference(text.substr(0, obj == npos ? text.size() : obj));
    reference += "R ";
    return reference;
}

} // namespace tt::recovery::text
