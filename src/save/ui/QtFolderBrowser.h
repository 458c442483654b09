#pragma once

#include "save/ui/FolderBrowser.h"

namespace tt::save {

// The folder browser of the platform's file dialog: folders only, with a button that makes a
// new folder.
class QtFolderBrowser : public FolderBrowser {
public:
    QString browseFolder(QWidget *owner, const QString &title) override;
};

} // namespace tt::save
