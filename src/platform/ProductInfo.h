#pragma once

namespace tt::platform {

// The window text of every page and the caption of every message box, and what --version
// prints: the product's name and the version the build was configured with.
extern const char *const kApplicationTitle;

// The compiled help file, looked for beside the executable (a build tree) and then in the
// installed help folder.
inline constexpr const char *kHelpFileName = "TolvenTools PDF Image Extractor.chm";
// The same help as HTML pages, in this folder beside the executable: what Help opens when the
// desktop has no viewer for the compiled file.
inline constexpr const char *kHelpFolderName = "help";
inline constexpr const char *kHelpStartPage = "index.html";

// Where an installed copy keeps its parts, relative to the executable's folder (bin/). A build
// tree keeps them beside the executable instead, which is tried first.
inline constexpr const char *kInstalledModuleFolder = "../lib/pdf-image-extractor";
inline constexpr const char *kInstalledHelpFolder = "../share/doc/pdf-image-extractor";

} // namespace tt::platform
