/*
 * Opens a file by passing its path as a file URL to the virtual openUrl, so one override serves
 * both.
 */
#include "platform/ui/DesktopOpener.h"

#include "platform/ui/PathText.h"

namespace tt::platform {

bool DesktopOpener::openFile(const std::filesystem::path &file) {
    return openUrl(QUrl::fromLocalFile(textFromPath(file)));
}

} // namespace tt::platform
