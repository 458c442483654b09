#pragma once

#include <filesystem>
#include <vector>

#include "imaging/OutputFormat.h"

namespace tt::save {

// Which pictures of a PDF a save run writes.
enum class PictureSelection { Both, Pages, Images };

// What a save run is asked to do.
struct SaveJob {
    std::vector<std::filesystem::path> pdfs;
    // The folder every picture goes to; ignored when besideSource is set.
    std::filesystem::path destination;
    // Each PDF's pictures go into the folder that holds the PDF.
    bool besideSource = false;
    imaging::OutputFormat format = imaging::OutputFormat::Png;
    PictureSelection selection = PictureSelection::Both;
    // Files worked on at the same time; at least 1.
    int workers = 1;
};

} // namespace tt::save
