#pragma once

#include "filelist/PathIndex.h"
#include "platform/ui/Page.h"

#include <QIcon>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QTreeWidget;

namespace tt::platform {
class SentMessageChannel;
}

namespace tt::filelist {

class FileListDialogs;

// The file list page (template 130), opened by the start page in list mode: the list of PDF
// files that the save run works on, filled by two jobs on worker threads.
//
// - Add files: the file dialog (not modal, see FileListDialogs), then the add job admits
//   the chosen paths in the dialog's order.
// - Search files: the folder browser, then the search job walks the folder (FolderSearch)
//   and admits every PDF file found.
// Every candidate goes through admit_path(). The jobs reach the page only through its
// SentMessageChannel; while one runs (list job flag 1, "Stop" in the place of "Next"), every
// command but Stop, Help and Minimize answers with its message and changes nothing.
//
// The list view's items are the list; is_new_path() answers from a folded-path index that
// follows the view's model, so it agrees with the view whoever adds or removes items.
//
// Lifetime: one job at a time fills the list; a file dialog that comes back while another job
// runs is refused like a second Add. The open file dialog is closed when the page is left
// (Next, Back). A job never outlives the page object: the destructor lowers the flag, closes
// the channel and waits for the worker, which then ends within one entry of its walk.
class CTolvenMultiplePDFFilesDlg : public tt::platform::Page {
    Q_OBJECT
public:
    static constexpr int kAddButton = 1025;
    static constexpr int kSearchButton = 1022;
    static constexpr int kRemoveButton = 1023;
    static constexpr int kRemoveAllButton = 1009;
    static constexpr int kFileList = 1021;
    static constexpr int kCurrentPathLine = 1030;
    static constexpr int kCountCaption = 1028;
    static constexpr int kCountNumber = 1029;
    static constexpr int kProgressBar = 1027;
    static constexpr int kWaitLine = 1032;
    static constexpr int kBackButton = 1010;
    static constexpr int kNextButton = 1008;
    static constexpr int kStopButton = 1033;
    // The list view's small image: one 20 x 20 picture.
    static constexpr int kListIcon = 171;

    enum class JobKind { Add, Search };

    explicit CTolvenMultiplePDFFilesDlg(tt::platform::Page &owningPage);
    ~CTolvenMultiplePDFFilesDlg() override;

    static const tt::platform::DialogTemplate &dialogTemplate130();

    // The page's dialogs; the real ones unless replaced (before a job starts).
    void setDialogs(std::unique_ptr<FileListDialogs> dialogs);
    FileListDialogs &dialogs() const { return *m_dialogs; }

    // 1 while an add job or a search job fills the list; Stop lowers it.
    std::atomic<std::int32_t> &listJobFlag() { return m_listJobFlag; }
    // True from the start of a job (its dialog has given a usable choice) until its end
    // steps have put the page back to idle; a stopped job is still running until then.
    bool isJobRunning() const { return m_listJobFlag != 0 || m_jobActive; }

    // The listed paths, in list order, as the file dialog or the folder walk gave them. The
    // save run of the list road takes its PDF files from here.
    std::vector<std::filesystem::path> files() const;
    int fileCount() const;
    // The page that Next opens; none until the application sets the factory.
    void setNextPageFactory(NextPageFactory factory) { m_nextPageFactory = std::move(factory); }
    tt::platform::Page *nextPage() const { return m_nextPage.get(); }

    // True when no listed path equals path, ignoring the case of A to Z only.
    bool is_new_path(const std::filesystem::path &path) const;
    // The admission rule for candidate number ordinal (from 1) of a job; quietDuplicates is
    // the job's own flag. Returns whether the job goes on. UI thread only.
    bool admit_path(const std::filesystem::path &path, JobKind kind, int ordinal,
                    bool &quietDuplicates);

    // The commands, public so that tests and the screenshot tool drive them like the user.
    void addFiles();
    void searchFiles();
    void removeFiles();
    void removeAll();
    void back();
    void next();
    void stop();

protected:
    void initialisePage() override;
    QString closeRefusal() const override;
    void pageWindowDestroyed() override;

private:
    // One job: its candidates and how far their admission has got. Owned by the worker;
    // the UI thread touches it only inside a call the worker has sent and waits for.
    struct Job {
        JobKind kind = JobKind::Add;
        std::filesystem::path folder; // the search job's folder
        std::vector<std::filesystem::path> candidates;
        std::size_t next = 0;
        bool quietDuplicates = false;
        bool goOn = true;
    };

    QTreeWidget *list() const;
    void fileDialogChosen(const QStringList &paths);
    void enterRunningState();
    void endJob();
    void refreshCountLine();
    void startWorker(Job job);
    void joinWorker();

    // The workers.
    void add_files_thread(Job job, std::shared_ptr<tt::platform::SentMessageChannel> channel);
    void search_files_thread(Job job, std::shared_ptr<tt::platform::SentMessageChannel> channel);
    // Admits the job's candidates, one slice per sent call; false when the page is gone.
    static bool admitAll(Job &job, tt::platform::SentMessageChannel &channel);
    static void runEndSteps(tt::platform::SentMessageChannel &channel);
    // One slice of the admission, on the UI thread.
    void admitSlice(Job &job);
    void showLastAdmitted();

    std::atomic<std::int32_t> m_listJobFlag{0};
    bool m_jobActive = false;
    std::thread m_worker;
    bool m_inSlice = false;
    struct Admitted {
        int ordinal = 0;
        QString path;
    } m_lastAdmitted;
    QIcon m_listIcon;
    PathIndex m_index;
    std::unique_ptr<FileListDialogs> m_dialogs;
    NextPageFactory m_nextPageFactory;
    std::unique_ptr<tt::platform::Page> m_nextPage;
};

} // namespace tt::filelist
