/*
 * Turns a format into its file name extension and a user's word into a format; the two are not
 * inverses, since Original gives "png", which parses back as Png.
 */
#include "imaging/OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tt::imaging {

std::string_view extensionOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::Png:
        return "png";
    case OutputFormat::Jpeg:
        return "jpg";
    case OutputFormat::Bmp:
        return "bmp";
    case OutputFormat::Gif:
        return "gif";
    case OutputFormat::Original:
        return "png";
    }
    // Reached only by a value outside the enumerators, so the function still returns an extension.
    return "png";
}

std::optional<OutputFormat> parseOutputFormat(std::string_view text) {
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "png")
        return OutputFormat::Png;
    if (lower == "jpeg" || lower == "jpg")
        return OutputFormat::Jpeg;
    if (lower == "bmp")
        return OutputFormat::Bmp;
    if (lower == "gif")
        return OutputFormat::Gif;
    if (lower == "original")
        return OutputFormat::Original;
    return std::nullopt;
}

} // namespace tt::imaging
