#pragma once

#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"
#include "extraction/ui/ThumbnailList.h"
#include "platform/Password.h"
#include "platform/RunControl.h"
#include "platform/ui/Page.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QListWidgetItem;

namespace tt::extraction {

class KeptFiles;
class PictureFileDialog;

// The extraction page (template 162), opened by the start page in single-file mode: the
// thumbnails of the selected PDF file, the run's progress, Stop while it runs, and Next to
// the save page (hidden while the run goes). Back and Close answer "Please wait for the
// running process." while the page is busy (from the run's start until its worker's end
// steps have run); Stop looks at the run state's running flag.
//
// The page starts its run when it initialises. The run lives on a worker thread that holds
// only its own data (paths, the image list, the page's channel), never the page: a page
// deleted while a stopped worker finishes is simply no longer reached.
class CTolvenPDFFilePreviewDlg : public tt::platform::Page {
    Q_OBJECT
public:
    static constexpr int kThumbnailList = 1015;
    static constexpr int kProgressBar = 1027;
    static constexpr int kTotalCaption = 1017;
    static constexpr int kTotalCount = 1036;
    static constexpr int kWaitLine = 1011;
    static constexpr int kBackButton = 1010;
    static constexpr int kNextButton = 1008;
    static constexpr int kStopButton = 1033;
    // "Recovered from a damaged file.", shown beside the count when the recovery found them.
    static constexpr int kRecoveredLine = 1040;
    // Below it, how many of the pictures shown are partial, when any are, recovered or not.
    static constexpr int kPartialLine = 1041;
    // Right of the count, how many of the page renders shown come from pages whose content
    // could not be read in full, when any do, recovered or not.
    static constexpr int kReadInPartLine = 1042;

    static constexpr const char *kNoImagesFound = "No images found in the selected pdf file.";
    static constexpr const char *kScratchImageName = "tmp.png";
    static constexpr const char *kRecovered = "Recovered from a damaged file.";
    static constexpr const char *kStoppedWithImages =
        "The extraction was stopped. The images found until then are shown.";
    static constexpr const char *kStoppedEmpty =
        "The extraction was stopped before any image was found.";
    // Named the file, these two say why nothing is shown.
    static QString notReadableText(const std::filesystem::path &pdf);
    static QString needsPasswordText(const std::filesystem::path &pdf);
    // "N pictures are partial: their data ends early."
    static QString partialText(int count);
    // "N pages could not be read in full"
    static QString readInPartText(int count);

    // How a run ended, as the worker hands it to the page.
    struct Outcome {
        enum class Kind {
            Finished,      // the document was read: its pictures, or none
            NotReadable,   // neither the library nor the recovery could read the file
            NeedsPassword, // the user gave no right password; no recovery ran
            Stopped,       // Stop ended the run; what was found is shown
        };
        Kind kind = Kind::Finished;
        // The pictures shown came from the recovery's rebuilt PDFs.
        bool recovered = false;
        // The pictures shown whose data ends early (the rows that survived, white below),
        // whether the recovery or the first pass made them.
        int partialPictures = 0;
        // The page renders shown whose pages' content could not be read in full (a content
        // stream missing or cut, a syntax error, a broken resource), recovered or not.
        int pagesReadInPart = 0;
    };

    // The steps of a run that touch PDF files. The page uses the real ones; a test may hand in
    // its own to make a step fail.
    struct Pipeline {
        // One extraction pass over pdf with the scratch image file: the pictures it made, the
        // object numbers of its images and how many of them are partial.
        using Pass = std::function<RecoveryStage::PassReport(
            const std::filesystem::path &pdf, const std::filesystem::path &scratchImage,
            PassObserver &observer, PassOptions options)>;
        // The recovery stage after a first pass that gave no thumbnail (RecoveryStage::run):
        // rebuilds pdf into folder and calls rebuiltPass on each rebuilt PDF; returns what
        // those passes found.
        using Recover =
            std::function<int(const std::filesystem::path &pdf, const std::filesystem::path &folder,
                              PassObserver &observer, const RecoveryStage::Pass &rebuiltPass,
                              const tt::platform::RunControl &control)>;

        Pass pass;
        Recover recover;

        static Pipeline standard();
    };

    // What a run works on; the worker holds it, the page shares it.
    struct Run {
        std::shared_ptr<KeptFiles> kept;
        std::shared_ptr<tt::platform::SentMessageChannel> channel;
        // The host's running flag, raised while the run goes: the page may go before its
        // worker ends, the host does not (the application waits for every run it started).
        std::atomic<std::int32_t> *running = nullptr;
        std::filesystem::path pdf;
        std::filesystem::path folder;
        Pipeline pipeline;
        ThumbnailList thumbnails;
        // Stop requests reach the worker here; the running flag is only for the guards.
        tt::platform::RunControl control;
    };

    // Sets the running flag to 0.
    explicit CTolvenPDFFilePreviewDlg(tt::platform::Page &owningPage,
                                      Pipeline pipeline = Pipeline::standard());
    ~CTolvenPDFFilePreviewDlg() override;

    static const tt::platform::DialogTemplate &dialogTemplate162();

    // The page's copy of the selected PDF path, taken when it initialises.
    const std::filesystem::path &selectedPdfPath() const { return m_selectedPdfPath; }
    // The working folder of the run, with its trailing separator.
    const std::filesystem::path &workingFolder() const { return m_workingFolder; }
    // The page that Next opens; none until the application sets the factory.
    void setNextPageFactory(NextPageFactory factory) { m_nextPageFactory = std::move(factory); }
    tt::platform::Page *nextPage() const { return m_nextPage.get(); }

    void back();
    void next();
    void stop();

    // Prepares the working folder and the list, then starts the worker. UI thread, once.
    void start_extraction_run();
    // The worker's procedure: process_pdf over the run's file. Returns 1.
    static int extraction_thread(const std::shared_ptr<Run> &run);
    // The per-file pipeline: first pass, recovery when it gave nothing, then the end steps,
    // which always run. Worker thread; reaches the page only through run.channel.
    static void process_pdf(const std::filesystem::path &pdf, const std::filesystem::path &folder,
                            Run &run);

    // What the worker asks of the page (UI thread, through the channel).
    void showRunning();
    void setProgressRange(int lower, int upper);
    void setProgressPosition(int position);
    // Hides the progress, shows Next and the count of items, then says how the run ended
    // when there is more to say than the count.
    void showFinished(const Outcome &outcome);
    void showFinished() { showFinished(Outcome()); }
    // Asks the user for the selected file's password (the host's prompt).
    std::optional<tt::platform::Password> askPassword(bool wrongBefore);
    // The password that opened the selected file: the full-size view and the save page of
    // this road use it. Cleared when the page's window goes.
    void keepPassword(tt::platform::Password password) { m_password = std::move(password); }
    const tt::platform::Password &password() const { return m_password; }

    // The full-size view of a thumbnail (double-click), and the two commands of its menu.
    // Each decodes the picture again from its file; false when that failed (the user is told).
    bool openPreview(int row);
    bool savePictureAs(int row);
    bool copyPicture(int row);
    // The file dialog of "Save as…"; the real one unless replaced.
    void setPictureFileDialog(std::unique_ptr<PictureFileDialog> dialog);

protected:
    void initialisePage() override;
    QString closeRefusal() const override;
    void pageWindowDestroyed() override;

private:
    Pipeline m_pipeline;
    std::filesystem::path m_selectedPdfPath;
    std::filesystem::path m_workingFolder;
    std::shared_ptr<Run> m_run;
    NextPageFactory m_nextPageFactory;
    std::unique_ptr<tt::platform::Page> m_nextPage;
    tt::platform::Password m_password;
    std::shared_ptr<KeptFiles> m_kept;
    std::unique_ptr<PictureFileDialog> m_fileDialog;

    QImage decodeRow(int row);
    void showThumbnailMenu(const QPoint &at);
};

} // namespace tt::extraction
