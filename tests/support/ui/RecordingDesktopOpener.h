#pragma once

#include "platform/ui/DesktopOpener.h"

#include <QList>

namespace tt::test {

// Remembers what would have been opened; opens nothing.
class RecordingDesktopOpener : public tt::platform::DesktopOpener {
public:
    QList<QUrl> opened;
    bool answer = true;
    bool openUrl(const QUrl &url) override {
        opened.append(url);
        return answer;
    }
};

} // namespace tt::test
