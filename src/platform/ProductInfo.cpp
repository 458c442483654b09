#include "platform/ProductInfo.h"

// The version is read here, once, so that a new one rebuilds this file and not every user of
// the title.
#include "BuildConfig.h"

namespace tt::platform {

const char *const kApplicationTitle = "TolvenTools PDF Image Extractor v" TT_VERSION;

} // namespace tt::platform
