#pragma once

#include <filesystem>

namespace tt::recovery {

// Names for the rebuilt PDFs in the working folder: "Tmp", a unique part, ".pdf".
class RebuiltPdfName {
public:
    // Creates the file empty, readable by its owner only and under a name no other file had,
    // and returns its path; an empty path when that failed. The rebuild then writes into it.
    static std::filesystem::path create(const std::filesystem::path &folder);
};

} // namespace tt::recovery
