#pragma once

#include <QUrl>

#include <filesystem>

namespace tt::platform {

// Hands a file or a web address to the desktop's default handler (the help viewer, the
// browser). Never through a shell command line: the path or address is passed as data.
// The application object holds one; tests replace it with a recorder, so no test opens a
// browser.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Returns whether the desktop accepted the request; callers may ignore it.
    virtual bool openUrl(const QUrl &url) = 0;
    bool openFile(const std::filesystem::path &file);
    // Whether the desktop names a default application for this MIME type. Opening reports
    // success as soon as the opener starts, whether or not anything can show the file, so a
    // caller with an alternative asks this first.
    virtual bool hasDefaultApplication(const QString &mimeType) = 0;
};

} // namespace tt::platform
