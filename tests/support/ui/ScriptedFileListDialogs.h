#pragma once

#include "filelist/ui/FileListDialogs.h"

#include <QPointer>
#include <QWidget>

#include <deque>

namespace tt::test {

// The file list page's dialogs without a human: the file dialog stays "open" until the test
// calls choose() or cancel(); the folder browser answers with the queued folders in turn
// (an empty string, the user's cancel, when none is queued).
class ScriptedFileListDialogs : public tt::filelist::FileListDialogs {
public:
    int fileDialogsOpened = 0;
    int fileDialogsRaised = 0;
    int fileDialogsClosed = 0;
    std::deque<QString> folders;
    QStringList browseTitles;
    QList<QPointer<QWidget>> browseOwners;
    // Runs while the folder browser is "open", before it answers.
    std::function<void()> whileBrowsing;

    void openFileDialog(std::function<void(const QStringList &)> chosen) override {
        m_chosen = std::move(chosen);
        m_open = true;
        ++fileDialogsOpened;
    }
    bool isFileDialogOpen() const override { return m_open; }
    void raiseFileDialog() override { ++fileDialogsRaised; }
    void closeFileDialog() override {
        if (!m_open)
            return;
        m_open = false;
        m_chosen = nullptr;
        ++fileDialogsClosed;
    }
    QString browseFolder(QWidget *owner, const QString &title) override {
        browseOwners.append(owner);
        browseTitles.append(title);
        if (whileBrowsing)
            whileBrowsing();
        if (folders.empty())
            return {};
        QString folder = folders.front();
        folders.pop_front();
        return folder;
    }

    // The user ends the open file dialog with OK and these paths, or cancels it.
    void choose(const QStringList &paths) {
        auto chosen = std::move(m_chosen);
        m_chosen = nullptr;
        m_open = false;
        if (chosen)
            chosen(paths);
    }
    void cancel() { choose({}); }

private:
    bool m_open = false;
    std::function<void(const QStringList &)> m_chosen;
};

} // namespace tt::test
