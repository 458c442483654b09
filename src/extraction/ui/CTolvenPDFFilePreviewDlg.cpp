#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"

#include "extraction/WorkerSequence.h"
#include "extraction/ui/PreviewPassObserver.h"
#include "platform/RunState.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/SentMessageChannel.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include <cstdio>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace tt::extraction {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

namespace {

constexpr int kNone = ControlTemplate::kNoNumber;
constexpr const char *kWaitForRun = "Please wait for the running process.";
constexpr const char *kStopQuestion = "Are you sure to stop the running process?";

} // namespace

const tt::platform::DialogTemplate &CTolvenPDFFilePreviewDlg::dialogTemplate162() {
    static const tt::platform::DialogTemplate dialog{
        162,
        430,
        270,
        {
            {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
            {kThumbnailList, ControlKind::IconListView, "", {8, 50, 413, 179}},
            {kProgressBar, ControlKind::ProgressBar, "", {8, 236, 415, 10}},
            {kTotalCaption, ControlKind::Label, "Total images found:", {9, 236, 64, 8}},
            {kTotalCount, ControlKind::Label, "", {86, 236, 39, 11}},
            {kWaitLine,
             ControlKind::Label,
             "please wait while images are extracting....",
             {109, 252, 137, 8}},
            {kHelpButton,
             ControlKind::MenuButton,
             "Help",
             {5, 248, 55, 18},
             138,
             140,
             "Help for TolvenTools PDF Image Extractor"},
            {kBackButton,
             ControlKind::PushButton,
             "Back",
             {251, 248, 55, 18},
             156,
             157,
             "Click back button to get on the previous page"},
            {kNextButton,
             ControlKind::PushButton,
             "Next",
             {310, 248, 55, 18},
             146,
             147,
             "Click next button to continue the application"},
            {kStopButton,
             ControlKind::PushButton,
             "Stop",
             {310, 248, 55, 18},
             151,
             152,
             "Stop the running process."},
            {kCloseButton,
             ControlKind::PushButton,
             "Close",
             {370, 248, 55, 18},
             135,
             136,
             "Close the application"},
            {kMinimizeButton,
             ControlKind::IconButton,
             "",
             {393, 0, 18, 14},
             144,
             145,
             "Minimize the application"},
            {kCaptionCloseButton,
             ControlKind::IconButton,
             "",
             {411, 0, 18, 14},
             161,
             134,
             "Close the application"},
        }};
    return dialog;
}

CTolvenPDFFilePreviewDlg::Pipeline CTolvenPDFFilePreviewDlg::Pipeline::standard() {
    Pipeline pipeline;
    pipeline.pass = [](const fs::path &pdf, const fs::path &scratchImage, PassObserver &observer,
                       PassOptions options) {
        return ExtractionPass(observer, options).extract_document(pdf, scratchImage);
    };
    pipeline.recover = &RecoveryStage::run;
    return pipeline;
}

CTolvenPDFFilePreviewDlg::CTolvenPDFFilePreviewDlg(tt::platform::Page &owningPage,
                                                   Pipeline pipeline)
    : Page(dialogTemplate162(), owningPage), m_pipeline(std::move(pipeline)) {
    tt::platform::runState().runningFlag = 0;
}

CTolvenPDFFilePreviewDlg::~CTolvenPDFFilePreviewDlg() = default;

void CTolvenPDFFilePreviewDlg::initialisePage() {
    onClicked(kBackButton, [this] { back(); });
    onClicked(kNextButton, [this] { next(); });
    onClicked(kStopButton, [this] { stop(); });

    setControlVisible(kStopButton, false);
    auto *thumbnails = control<QListWidget>(kThumbnailList);
    ThumbnailList::setUpView(*thumbnails);
    m_selectedPdfPath = tt::platform::runState().selectedPdfPath;
    ThumbnailList::clearView(*thumbnails);
    setControlVisible(kTotalCaption, false);
    setControlVisible(kTotalCount, false);
    setControlVisible(kWaitLine, false);
    control<QProgressBar>(kProgressBar)->setValue(0);
    setControlVisible(kProgressBar, false);
    tt::platform::WorkingFolder::remove_working_folder();
    start_extraction_run();
}

void CTolvenPDFFilePreviewDlg::start_extraction_run() {
    if (m_run)
        return;
    m_workingFolder = tt::platform::WorkingFolder::working_folder_path();
    std::error_code error;
    if (fs::is_directory(m_workingFolder, error))
        tt::platform::WorkingFolder::delete_folder_contents(m_workingFolder);
    else
        m_workingFolder = tt::platform::WorkingFolder::working_folder_path();

    auto run = std::make_shared<Run>();
    run->channel = channel();
    run->pdf = m_selectedPdfPath;
    run->folder = m_workingFolder;
    run->pipeline = m_pipeline;
    ThumbnailList::clearView(*control<QListWidget>(kThumbnailList));
    run->thumbnails.clear_thumbnails();
    m_run = run;
    WorkerSequence::start([run] { extraction_thread(run); });
}

int CTolvenPDFFilePreviewDlg::extraction_thread(const std::shared_ptr<Run> &run) {
    // A page that went away while this worker waited for its turn has no run to show.
    if (!run->channel->isOpen())
        return 1;
    fs::path folder = run->folder;
    if (!folder.empty() && !folder.native().ends_with('/'))
        folder += "/";
    process_pdf(run->pdf, folder, *run);
    return 1;
}

void CTolvenPDFFilePreviewDlg::process_pdf(const fs::path &pdf, const fs::path &folder, Run &run) {
    std::atomic<std::int32_t> &running = tt::platform::runState().runningFlag;
    PreviewPassObserver observer(run.channel, run.thumbnails);
    try {
        run.thumbnails.clear_thumbnails();
        running = 1;
        run.channel->sendTo<CTolvenPDFFilePreviewDlg>(
            [](CTolvenPDFFilePreviewDlg &page) { page.showRunning(); });

        const fs::path scratchImage = folder / kScratchImageName;
        run.pipeline.pass(pdf, scratchImage, observer, {});
        if (run.thumbnails.imageCount() == 0) {
            // What counts is the thumbnails a rebuilt PDF gives, not the pictures its pass
            // wrote: one the list can't show (PAM) would otherwise end the recovery early.
            const auto rebuiltPass = [&](const fs::path &rebuiltPdf, bool renderPages) {
                const int before = run.thumbnails.imageCount();
                run.pipeline.pass(rebuiltPdf, scratchImage, observer,
                                  PassOptions{.pages = renderPages, .images = true});
                return run.thumbnails.imageCount() - before;
            };
            run.pipeline.recover(pdf, folder, observer, rebuiltPass);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): unexpected error\n");
    }

    // The end steps run however the steps above ended: a run that leaves the flag set would
    // make Back and Close refuse for good, and one that leaves its files would break the
    // promise that nothing extracted stays on disk.
    running = 0;
    std::error_code error;
    if (fs::is_directory(folder, error))
        tt::platform::WorkingFolder::delete_folder_contents(folder);
    try {
        run.channel->sendTo<CTolvenPDFFilePreviewDlg>(
            [](CTolvenPDFFilePreviewDlg &page) { page.showFinished(); });
    } catch (const std::exception &error) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): unexpected error\n");
    }
}

void CTolvenPDFFilePreviewDlg::showRunning() {
    setControlVisible(kTotalCaption, false);
    setControlVisible(kTotalCount, false);
    setControlVisible(kProgressBar, true);
    setControlVisible(kWaitLine, true);
    setControlVisible(kNextButton, false);
    setControlVisible(kStopButton, true);
}

void CTolvenPDFFilePreviewDlg::setProgressRange(int lower, int upper) {
    // An empty range would turn the bar into a busy indicator.
    control<QProgressBar>(kProgressBar)->setRange(lower, upper > lower ? upper : lower + 1);
}

void CTolvenPDFFilePreviewDlg::setProgressPosition(int position) {
    control<QProgressBar>(kProgressBar)->setValue(position);
}

void CTolvenPDFFilePreviewDlg::showFinished() {
    setControlVisible(kProgressBar, false);
    setControlVisible(kWaitLine, false);
    setControlVisible(kStopButton, false);
    setControlVisible(kNextButton, true);
    const int count = control<QListWidget>(kThumbnailList)->count();
    if (count >= 1) {
        control<QLabel>(kTotalCount)->setText(QString::asprintf("%d", count));
        setControlVisible(kTotalCaption, true);
        setControlVisible(kTotalCount, true);
    } else {
        // Last: the notice's own event loop may see the page go.
        information(QString::fromUtf8(kNoImagesFound));
    }
}

QString CTolvenPDFFilePreviewDlg::closeRefusal() const {
    return tt::platform::runState().runningFlag != 0 ? QString::fromUtf8(kWaitForRun) : QString();
}

void CTolvenPDFFilePreviewDlg::back() {
    if (tt::platform::runState().runningFlag != 0) {
        information(QString::fromUtf8(kWaitForRun));
        return;
    }
    goBackToOwner();
}

void CTolvenPDFFilePreviewDlg::next() {
    if (!m_nextPageFactory)
        return;
    m_nextPage.reset();
    m_nextPage = m_nextPageFactory(*this);
    m_nextPage->create();
    m_nextPage->showPage();
    hide();
}

void CTolvenPDFFilePreviewDlg::stop() {
    if (tt::platform::runState().runningFlag == 0)
        return;
    if (confirm(QString::fromUtf8(kStopQuestion)))
        tt::platform::runState().runningFlag = 0;
}

std::intptr_t CTolvenPDFFilePreviewDlg::onSentMessage(std::uint32_t message, std::intptr_t wParam,
                                                      std::intptr_t lParam) {
    if (message != WM_SCAN_PROGRESS)
        return Page::onSentMessage(message, wParam, lParam);
    if (wParam != 0)
        setProgressPosition(static_cast<int>(wParam));
    return 1;
}

} // namespace tt::extraction
