#include "platform/ui/QtDesktopOpener.h"

#include <QDesktopServices>

namespace tt::platform {

bool QtDesktopOpener::openUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const bool allowed = url.isValid() && (url.isLocalFile() || scheme == QLatin1String("http") ||
                                           scheme == QLatin1String("https"));
    if (!allowed)
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace tt::platform
