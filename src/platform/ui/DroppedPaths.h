#pragma once

#include <filesystem>
#include <vector>

class QMimeData;

namespace tt::platform {

// The local files and folders a drag carries, in its order; addresses that are not local
// files (web pages, remote places) are left out.
std::vector<std::filesystem::path> droppedPaths(const QMimeData &data);

// True when the file's name ends in ".pdf", any case: what the open dialog's filter and the
// folder search take as a PDF file.
bool hasPdfExtension(const std::filesystem::path &file);

} // namespace tt::platform
