#pragma once

namespace tt::platform {

// The window text of every page and the caption of every message box.
inline constexpr const char *kApplicationTitle = "TolvenTools PDF Image Extractor v2.0";

// The compiled help file, looked for beside the executable.
inline constexpr const char *kHelpFileName = "TolvenTools PDF Image Extractor.chm";
// The same help as HTML pages, in this folder beside the executable: what Help opens when the
// desktop has no viewer for the compiled file.
inline constexpr const char *kHelpFolderName = "help";
inline constexpr const char *kHelpStartPage = "index.html";

} // namespace tt::platform
