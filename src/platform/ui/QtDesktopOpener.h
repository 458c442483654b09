#pragma once

#include "platform/ui/DesktopOpener.h"

namespace tt::platform {

// The real opener: QDesktopServices. Only local files and http(s) addresses are handed on;
// anything else is refused, so an address from a setting cannot start a program.
class QtDesktopOpener : public DesktopOpener {
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace tt::platform
