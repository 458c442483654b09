#pragma once

#include "filelist/ui/FileListDialogs.h"

#include <QPointer>

class QFileDialog;

namespace tt::filelist {

// The file list page's dialogs as the program shows them: Qt's widget file dialogs, the add
// job's handing over typed names that do not exist (AddFilesDialog).
class QtFileListDialogs : public FileListDialogs {
public:
    QtFileListDialogs() = default;
    ~QtFileListDialogs() override;
    QtFileListDialogs(const QtFileListDialogs &) = delete;
    QtFileListDialogs &operator=(const QtFileListDialogs &) = delete;

    void openFileDialog(std::function<void(const QStringList &)> chosen) override;
    bool isFileDialogOpen() const override;
    void raiseFileDialog() override;
    void closeFileDialog() override;
    QString browseFolder(QWidget *owner, const QString &title) override;

    // The open file dialog, or nullptr (for tests that drive the real dialog).
    QFileDialog *fileDialog() const;

private:
    QPointer<QFileDialog> m_fileDialog;
};

} // namespace tt::filelist
