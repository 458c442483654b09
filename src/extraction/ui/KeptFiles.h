#pragma once

#include "platform/ScratchFolder.h"

#include <filesystem>
#include <optional>

namespace tt::extraction {

// A private folder that keeps the rebuilt PDFs whose pictures the extraction page shows, so
// that a picture can be decoded again at full size. It is a scratch folder of its own: it goes
// with everything in it when the page and the run have both let it go, and one that a killed
// program left behind goes when the next program keeps files.
class KeptFiles {
public:
    static constexpr const char *kPrefix = "tt-preview";

    KeptFiles();
    KeptFiles(const KeptFiles &) = delete;
    KeptFiles &operator=(const KeptFiles &) = delete;

    // A fresh name in the folder; empty when the folder could not be made.
    std::filesystem::path nextName();
    // Moves a rebuilt PDF in under keptName; false when it could not be kept.
    static bool keep(const std::filesystem::path &rebuilt, const std::filesystem::path &keptName);

private:
    std::optional<tt::platform::ScratchFolder> m_folder;
    int m_count = 0;
};

} // namespace tt::extraction
