/*
 * Turns a drag's URLs into file system paths and tests a name for the PDF ending; neither function
 * looks at the disk, so a path that passes either one may not exist.
 */
#include "platform/ui/DroppedPaths.h"

#include "platform/ui/PathText.h"

#include <QMimeData>
#include <QUrl>

namespace tt::platform {

std::vector<std::filesystem::path> droppedPaths(const QMimeData &data) {
    std::vector<std::filesystem::path> paths;
    if (!data.hasUrls())
        return paths;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.push_back(pathFromText(url.toLocalFile()));
    }
    return paths;
}

bool hasPdfExtension(const std::filesystem::path &file) {
    const std::string name = file.filename().string();
    if (name.size() < 4)
        return false;
    static constexpr char kPdf[] = ".pdf";
    // For "scan.PDF", 8 characters, start is 4 and the loop compares ".PDF", lowering A to Z only.
    const std::size_t start = name.size() - 4;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = name[start + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kPdf[i])
            return false;
    }
    return true;
}

} // namespace tt::platform
