#pragma once

#include <optional>
#include <string_view>

namespace tt::imaging {

// The file formats a save run can write.
enum class OutputFormat { Png, Jpeg, Bmp, Gif };

// File name extension without the dot: "png", "jpg", "bmp", "gif".
std::string_view extensionOf(OutputFormat format);

// Accepts "png", "jpeg", "jpg", "bmp" and "gif" in any case.
std::optional<OutputFormat> parseOutputFormat(std::string_view text);

} // namespace tt::imaging
