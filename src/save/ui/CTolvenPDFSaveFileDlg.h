#pragma once

#include "imaging/OutputFormat.h"
#include "platform/Password.h"
#include "platform/RunControl.h"
#include "platform/ui/Page.h"
#include "save/SaveJob.h"
#include "save/SaveResult.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tt::save {

class FolderBrowser;

// The save page (template 163), the last page of both roads: where the images go and in
// which format. Its owning page is the extraction page or the file list page; Home leads
// back to the start page. Back, Close, Home, Save and "...." answer with their messages while
// the page is busy (isBusy: from Save until the worker has ended, a stopped one included);
// a Close confirmed kCloseAfterStop after a Stop ends the application all the same.
//
// Save checks the destination and starts the save run (SaveRun) on a worker thread over the
// selected PDF (single mode) or the owning file list page's files (list mode). The worker
// reaches the page only through its SentMessageChannel (SavePageReporter): the first bar
// counts the files, the second follows the pictures of the current file and its recovery
// scan; at the end one message gives the count, with the files that gave nothing or failed
// in its details (SaveSummary), and offers to open the pictures' folder. A destination that
// does not exist is offered to be created. The destination and format controls are locked
// while a run goes. The run never outlives the page: deleting the page closes the channel,
// stops the run and waits for the worker, which then stops at its next step.
class CTolvenPDFSaveFileDlg : public tt::platform::Page {
    Q_OBJECT
public:
    static constexpr int kSourceFolderCheck = 1012;
    static constexpr int kInfoButton = 1008;
    static constexpr int kDestinationEdit = 1016;
    static constexpr int kBrowseButton = 1011;
    static constexpr int kPngRadio = 1017;
    static constexpr int kJpegRadio = 1018;
    static constexpr int kBmpRadio = 1019;
    static constexpr int kGifRadio = 1020;
    static constexpr int kFirstProgressBar = 1014;
    static constexpr int kFirstStatusLine = 1015;
    static constexpr int kSecondProgressBar = 1027;
    static constexpr int kSecondStatusLine = 1013;
    static constexpr int kHomeButton = 1031;
    static constexpr int kWaitLine = 1032;
    static constexpr int kBackButton = 1010;
    static constexpr int kSaveButton = 1034;
    static constexpr int kStopButton = 1009;
    // What the run saves, whether masks become transparency, and whether images are turned as
    // their pages show them.
    static constexpr int kBothRadio = 1040;
    static constexpr int kPagesRadio = 1041;
    static constexpr int kImagesRadio = 1042;
    static constexpr int kAlphaCheck = 1043;
    static constexpr int kUprightCheck = 1044;

    // Told when the closing message's "Open folder" found no file manager to start.
    static QString noFileManagerText(const std::filesystem::path &folder);

    // Sets the running flag to 0.
    explicit CTolvenPDFSaveFileDlg(tt::platform::Page &owningPage);
    ~CTolvenPDFSaveFileDlg() override;

    static const tt::platform::DialogTemplate &dialogTemplate163();

    // Copies of the run state, taken when the page initialises.
    std::int32_t selectionMode() const { return m_selectionMode; }
    const std::filesystem::path &selectedPdfPath() const { return m_selectedPdfPath; }

    // The list road's PDF files, in list order: the owning file list page's list.
    using ListedFiles = std::function<std::vector<std::filesystem::path>()>;
    void setListedFiles(ListedFiles listedFiles) { m_listedFiles = std::move(listedFiles); }
    // The folder browser of "...."; the real one unless replaced.
    void setFolderBrowser(std::unique_ptr<FolderBrowser> browser);
    // Files saved at once; 0 (the default) means one per processor core.
    void setWorkers(int workers) { m_workers = workers; }
    // The password that already opened pdf on the page before (the single road): the run
    // uses it without asking again. Kept in memory only, and wiped when the page goes.
    void setKnownPassword(const std::filesystem::path &pdf, tt::platform::Password password);
    // Asks for pdf's password through the host's prompt (UI thread).
    std::optional<tt::platform::Password> askPassword(const std::filesystem::path &pdf,
                                                      bool wrongBefore);

    imaging::OutputFormat outputFormat() const;
    PictureSelection pictureSelection() const;
    // True from Save until the run's end has been shown.
    bool isSaving() const { return isBusy(); }
    // The outcome of the last run, once it has ended.
    const SaveResult &lastResult() const { return m_lastResult; }

    // The commands, public so that tests and the screenshot tool drive them like the user.
    void home();
    void back();
    void stop();
    void browse();
    void save();
    void selectFormat(int radioNumber);
    void selectPictures(int radioNumber);
    void sourceFolderClicked();

    // What the worker shows, on the UI thread (sent through the channel).
    void showFileStarted(std::size_t finished, std::size_t total, const QString &name);
    void showFileFinished(std::size_t finished, std::size_t total);
    void showPictureRange(int lower, int upper);
    void showPicturePosition(int position);
    void showPicturesWritten(int count, const QString &name);
    void finishSave(const SaveResult &result);
    // Starts the worker that runs job; throws std::system_error when no thread can start.
    void startWorker(SaveJob job);

protected:
    void initialisePage() override;
    QString closeRefusal() const override;
    void pageWindowDestroyed() override;

private:
    std::vector<std::filesystem::path> pdfsToSave() const;
    // A destination that does not exist: asks whether to create it, and does on Yes. False
    // when nothing is to start.
    bool offerToCreate(const std::filesystem::path &folder);
    // The one folder that holds all these files; empty when they lie in several.
    static std::filesystem::path commonFolder(const std::vector<std::filesystem::path> &pdfs);
    void enterRunningState();
    // Disables the destination and format controls while a run goes; enables them again.
    void lockChoices(bool locked);
    void joinWorker();

    std::int32_t m_selectionMode = 0;
    std::filesystem::path m_selectedPdfPath;
    ListedFiles m_listedFiles;
    std::unique_ptr<FolderBrowser> m_browser;
    int m_workers = 0;
    std::thread m_worker;
    // The control of the current or last run; a new one for every Save.
    std::shared_ptr<tt::platform::RunControl> m_runControl;
    SaveResult m_lastResult;
    // Where the current or last run writes: its destination, or the one source folder.
    std::filesystem::path m_runFolder;
    std::filesystem::path m_knownPasswordFile;
    tt::platform::Password m_knownPassword;
};

} // namespace tt::save
