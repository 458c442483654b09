#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tt::platform {

// The program's pictures, addressed by resource number as the page templates give them
// (":/res/<number>.png"). A missing picture is an empty pixmap: the control then shows no
// image, and nothing else changes.
class Resources {
public:
    static QString path(int number);
    static QPixmap pixmap(int number);
    static QIcon icon(int number);
    static bool exists(int number);
    // The application icon (resource 128) in every size drawn for it.
    static QIcon applicationIcon();
};

} // namespace tt::platform
