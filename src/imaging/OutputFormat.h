#pragma once

#include <optional>
#include <string_view>

namespace tt::imaging {

// The file formats a save run can write. Original writes each image in the form the PDF stores
// it where a standard file holds that form without loss, and PNG otherwise.
enum class OutputFormat { Png, Jpeg, Bmp, Gif, Original };

// File name extension without the dot: "png", "jpg", "bmp", "gif"; "png" for Original, the
// form of its page renders and decoded images.
std::string_view extensionOf(OutputFormat format);

// Accepts "png", "jpeg", "jpg", "bmp", "gif" and "original" in any case.
std::optional<OutputFormat> parseOutputFormat(std::string_view text);

} // namespace tt::imaging
