#include "filelist/ui/QtFileListDialogs.h"

#include "filelist/ui/AddFilesDialog.h"

namespace tt::filelist {

QtFileListDialogs::~QtFileListDialogs() {
    closeFileDialog();
}

void QtFileListDialogs::openFileDialog(std::function<void(const QStringList &)> chosen) {
    closeFileDialog();
    // No parent: the dialog is a window of its own and blocks no page.
    auto *dialog = new AddFilesDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, chosen = std::move(chosen)](int result) {
                         chosen(result == QDialog::Accepted ? dialog->chosen() : QStringList());
                     });
    m_fileDialog = dialog;
    dialog->show();
}

QFileDialog *QtFileListDialogs::fileDialog() const {
    return m_fileDialog;
}

bool QtFileListDialogs::isFileDialogOpen() const {
    // A finished dialog is hidden before its deferred deletion, so a non-null pointer alone does
    // not mean it is open.
    return m_fileDialog && m_fileDialog->isVisible();
}

void QtFileListDialogs::raiseFileDialog() {
    if (!m_fileDialog)
        return;
    m_fileDialog->raise();
    m_fileDialog->activateWindow();
}

void QtFileListDialogs::closeFileDialog() {
    if (!m_fileDialog)
        return;
    QFileDialog *dialog = m_fileDialog;
    // Cleared before reject(), so the dialog already counts as closed while that call runs.
    m_fileDialog = nullptr;
    // The page no longer wants the answer.
    QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
    dialog->reject();
}

QString QtFileListDialogs::browseFolder(QWidget *owner, const QString &title) {
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Only the owning page is blocked; an open file dialog of the add job stays usable.
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace tt::filelist
