#pragma once

#include <QString>

class QWidget;

namespace tt::save {

// The system's folder browser as the save page uses it; tests put a scripted one in its place.
class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // Shows the browser, owned by owner, and returns the folder chosen; empty on cancel.
    virtual QString browseFolder(QWidget *owner, const QString &title) = 0;
};

} // namespace tt::save
