#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"

#include "app/RunState.h"
#include "app/WorkingFolder.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"

#include <QListWidget>
#include <QProgressBar>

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

CTolvenPDFFilePreviewDlg::CTolvenPDFFilePreviewDlg(tt::platform::Page &owningPage)
    : Page(dialogTemplate162(), owningPage) {
    tt::app::runState().runningFlag = 0;
}

CTolvenPDFFilePreviewDlg::~CTolvenPDFFilePreviewDlg() = default;

void CTolvenPDFFilePreviewDlg::initialisePage() {
    onClicked(kBackButton, [this] { back(); });
    onClicked(kNextButton, [this] { next(); });
    onClicked(kStopButton, [this] { stop(); });

    setControlVisible(kStopButton, false);
    m_selectedPdfPath = tt::app::runState().selectedPdfPath;
    control<QListWidget>(kThumbnailList)->clear();
    setControlVisible(kTotalCaption, false);
    setControlVisible(kTotalCount, false);
    setControlVisible(kWaitLine, false);
    control<QProgressBar>(kProgressBar)->setValue(0);
    setControlVisible(kProgressBar, false);
    tt::app::WorkingFolder::remove_working_folder();
}

QString CTolvenPDFFilePreviewDlg::closeRefusal() const {
    return tt::app::runState().runningFlag != 0 ? QString::fromUtf8(kWaitForRun) : QString();
}

void CTolvenPDFFilePreviewDlg::back() {
    if (tt::app::runState().runningFlag != 0) {
        information(QString::fromUtf8(kWaitForRun));
        return;
    }
    goBackToOwner();
}

void CTolvenPDFFilePreviewDlg::next() {
    m_savePage.reset();
    m_savePage = std::make_unique<tt::save::CTolvenPDFSaveFileDlg>(*this);
    m_savePage->create();
    m_savePage->showPage();
    hide();
}

void CTolvenPDFFilePreviewDlg::stop() {
    if (tt::app::runState().runningFlag == 0)
        return;
    if (confirm(QString::fromUtf8(kStopQuestion)))
        tt::app::runState().runningFlag = 0;
}

std::intptr_t CTolvenPDFFilePreviewDlg::onSentMessage(std::uint32_t message, std::intptr_t wParam,
                                                      std::intptr_t lParam) {
    if (message != WM_SCAN_PROGRESS)
        return Page::onSentMessage(message, wParam, lParam);
    if (wParam != 0)
        control<QProgressBar>(kProgressBar)->setValue(static_cast<int>(wParam));
    return 1;
}

} // namespace tt::extraction
