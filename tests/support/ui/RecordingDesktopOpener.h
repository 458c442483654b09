#pragma once

#include "platform/ui/DesktopOpener.h"

#include <QList>
#include <QStringList>

namespace tt::test {

// Remembers what would have been opened; opens nothing.
class RecordingDesktopOpener : public tt::platform::DesktopOpener {
public:
    QList<QUrl> opened;
    bool answer = true;
    // The MIME types the desktop has a default application for.
    QStringList handledTypes;
    bool hasDefaultApplication(const QString &mimeType) override {
        return handledTypes.contains(mimeType);
    }
    bool openUrl(const QUrl &url) override {
        opened.append(url);
        return answer;
    }
};

} // namespace tt::test
