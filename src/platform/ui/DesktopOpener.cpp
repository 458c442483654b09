#include "platform/ui/DesktopOpener.h"

#include <QString>

namespace tt::platform {

bool DesktopOpener::openFile(const std::filesystem::path &file) {
    return openUrl(QUrl::fromLocalFile(QString::fromStdU16String(file.u16string())));
}

} // namespace tt::platform
