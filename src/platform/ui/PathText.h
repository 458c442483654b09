#pragma once

#include <QString>

#include <filesystem>

namespace tt::platform {

// Paths between widgets (QString) and the code (std::filesystem::path, UTF-8 on Linux),
// without any change to the name.
std::filesystem::path pathFromText(const QString &text);
QString textFromPath(const std::filesystem::path &path);

} // namespace tt::platform
