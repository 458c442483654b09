#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace tt::filelist {

// The two dialogs through which the file list page's jobs get their input. The page goes
// through this interface only, so tests supply selections without a human; the program
// uses QtFileListDialogs. UI thread only.
class FileListDialogs {
public:
    virtual ~FileListDialogs() = default;

    // The add job's file-open dialog: several files may be chosen. It has no owner window
    // and is not modal, so the page stays usable while it is open. Returns at once; chosen
    // runs later on the UI thread with the chosen paths in the order the dialog lists them,
    // or with an empty list when the user cancelled. At most one is open at a time.
    virtual void openFileDialog(std::function<void(const QStringList &)> chosen) = 0;
    virtual bool isFileDialogOpen() const = 0;
    // Brings the open file dialog to the front.
    virtual void raiseFileDialog() = 0;
    // Closes the open file dialog; its chosen callback does not run.
    virtual void closeFileDialog() = 0;

    // The search job's folder browser, owned by and modal for owner (only folders can be
    // chosen, a path may be typed). Returns the chosen folder's path as the browser gives
    // it, or an empty string when the user cancelled.
    virtual QString browseFolder(QWidget *owner, const QString &title) = 0;
};

} // namespace tt::filelist
