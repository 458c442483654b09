/*
 * Asks for a folder through Qt's static directory dialog, which returns an empty string on cancel.
 */
#include "save/ui/QtFolderBrowser.h"

#include <QFileDialog>

namespace tt::save {

QString QtFolderBrowser::browseFolder(QWidget *owner, const QString &title) {
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

} // namespace tt::save
