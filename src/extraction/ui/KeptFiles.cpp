#include "extraction/ui/KeptFiles.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace tt::extraction {

KeptFiles::KeptFiles() {
    // Without a folder nothing is kept: the pictures are shown all the same, only not again
    // at full size.
    if (auto folder = tt::platform::ScratchFolder::make(kPrefix))
        m_folder.emplace(std::move(folder.value()));
}

fs::path KeptFiles::nextName() {
    if (!m_folder)
        return {};
    return m_folder->path() / ("rebuilt-" + std::to_string(++m_count) + ".pdf");
}

bool KeptFiles::keep(const fs::path &rebuilt, const fs::path &keptName) {
    if (keptName.empty())
        return false;
    std::error_code ec;
    fs::rename(rebuilt, keptName, ec);
    if (ec)
        fs::copy_file(rebuilt, keptName, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace tt::extraction
