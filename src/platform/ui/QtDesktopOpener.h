#pragma once

#include "platform/ui/DesktopOpener.h"

namespace tt::platform {

// The real opener: QDesktopServices. Only local files and http(s) addresses are handed on;
// anything else is refused, so an address from a setting cannot start a program.
class QtDesktopOpener : public DesktopOpener {
public:
    bool openUrl(const QUrl &url) override;
    // Asks `xdg-mime query default TYPE` (found on PATH, run without a shell, for at most a
    // few seconds); a missing tool or an empty answer means no.
    bool hasDefaultApplication(const QString &mimeType) override;
};

} // namespace tt::platform
