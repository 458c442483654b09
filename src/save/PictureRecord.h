#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "extraction/PassObserver.h"
#include "imaging/OutputFormat.h"

namespace tt::save {

// One picture as a batch's manifest keeps it: where it went and what it holds.
struct PictureRecord {
    std::filesystem::path output;
    extraction::ExtractedPicture::Kind kind = extraction::ExtractedPicture::Kind::Page;
    // The page number of a page render, the object number of an image.
    int number = 0;
    int width = 0;
    int height = 0;
    imaging::OutputFormat format = imaging::OutputFormat::Png;
    std::uint64_t bytes = 0;
    // SHA-256 of the file's bytes, 64 hexadecimal digits.
    std::string sha256;
};

} // namespace tt::save
