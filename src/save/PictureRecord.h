#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // A JBIG2 image written in its stored form with global segments: the file that holds them
    // beside it, its size and digest. Empty otherwise.
    std::filesystem::path globalsOutput;
    std::uint64_t globalsBytes = 0;
    std::string globalsSha256;
};

// The steps of a file's taking a name, told to whoever keeps the records. Claim comes before
// the name exists (the record names it, with the size and digest of what is to go there), and
// may refuse the name, which is then not tried; Taken says that the name claimed last was found
// taken; Settled ends the attempts, whether the file got the name or could not be written.
enum class NameStep { Claim, Taken, Settled };
using NameClaim = std::function<bool(const PictureRecord &record, NameStep step)>;

} // namespace tt::save
