#pragma once

namespace tt::platform {

// The window text of every page and the caption of every message box.
inline constexpr const char *kApplicationTitle = "TolvenTools PDF Image Extractor v2.0";

// The compiled help file, looked for beside the executable.
inline constexpr const char *kHelpFileName = "TolvenTools PDF Image Extractor.chm";

} // namespace tt::platform
