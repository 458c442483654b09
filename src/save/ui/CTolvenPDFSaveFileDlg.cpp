#include "save/ui/CTolvenPDFSaveFileDlg.h"

#include "app/RunState.h"
#include "app/WorkingFolder.h"

#include <QProgressBar>
#include <QRadioButton>

namespace tt::save {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

namespace {

constexpr int kNone = ControlTemplate::kNoNumber;
constexpr const char *kWaitForRun = "Please wait while process is running....";
constexpr const char *kWaitForRunShort = "Please wait while process is running.";
constexpr const char *kStopQuestion = "Are you sure to stop the running process?";

} // namespace

const tt::platform::DialogTemplate &CTolvenPDFSaveFileDlg::dialogTemplate163() {
    static const tt::platform::DialogTemplate dialog{
        163,
        430,
        270,
        {
            {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
            {kNone,
             ControlKind::GroupBox,
             "Select destination path to save extracted images",
             {10, 66, 414, 52}},
            {kSourceFolderCheck,
             ControlKind::CheckBox,
             "Save output files in original PDF files folder",
             {17, 79, 152, 10}},
            {kInfoButton,
             ControlKind::IconButton,
             "",
             {182, 75, 16, 16},
             137,
             137,
             "Select this option to save extract PDF file images in its original file folder."},
            {kDestinationEdit, ControlKind::Edit, "", {18, 96, 359, 16}},
            {kBrowseButton,
             ControlKind::PushButton,
             "....",
             {382, 94, 31, 18},
             0,
             0,
             "Browse folder to save extracted images from PDF file."},
            {kNone, ControlKind::GroupBox, "Save image file as:", {10, 123, 414, 30}},
            {kPngRadio, ControlKind::RadioButton, "PNG", {70, 135, 29, 10}},
            {kJpegRadio, ControlKind::RadioButton, "JPEG", {161, 135, 32, 10}},
            {kBmpRadio, ControlKind::RadioButton, "BMP", {257, 135, 29, 10}},
            {kGifRadio, ControlKind::RadioButton, "GIF", {338, 135, 27, 10}},
            {kFirstProgressBar, ControlKind::ProgressBar, "", {8, 173, 414, 10}},
            {kFirstStatusLine, ControlKind::Label, "", {10, 189, 408, 15}},
            {kSecondProgressBar, ControlKind::ProgressBar, "", {8, 208, 414, 10}},
            {kSecondStatusLine, ControlKind::Label, "", {11, 222, 239, 10}},
            {kHelpButton,
             ControlKind::MenuButton,
             "Help",
             {5, 248, 55, 18},
             138,
             140,
             "Help for TolvenTools PDF Image Extractor"},
            {kHomeButton,
             ControlKind::PushButton,
             "Home",
             {65, 248, 55, 18},
             141,
             142,
             "Click home button to get on the home page of the software"},
            {kWaitLine,
             ControlKind::Label,
             "Please wait while process is running..",
             {127, 251, 120, 8}},
            {kBackButton,
             ControlKind::PushButton,
             "Back",
             {252, 248, 55, 18},
             156,
             157,
             "Click back button to get on the previous page"},
            {kSaveButton,
             ControlKind::PushButton,
             "Save",
             {311, 248, 55, 18},
             175,
             176,
             "Click Save button to save extract images from PDF file."},
            {kStopButton,
             ControlKind::PushButton,
             "Stop",
             {311, 248, 55, 18},
             151,
             152,
             "Click Stop button to stop the running process."},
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

CTolvenPDFSaveFileDlg::CTolvenPDFSaveFileDlg(tt::platform::Page &owningPage)
    : Page(dialogTemplate163(), owningPage) {
    tt::app::runState().runningFlag = 0;
}

CTolvenPDFSaveFileDlg::~CTolvenPDFSaveFileDlg() = default;

void CTolvenPDFSaveFileDlg::initialisePage() {
    onClicked(kHomeButton, [this] { home(); });
    onClicked(kBackButton, [this] { back(); });
    onClicked(kStopButton, [this] { stop(); });

    setControlVisible(kWaitLine, false);
    setControlVisible(kStopButton, false);
    control<QProgressBar>(kSecondProgressBar)->setValue(0);
    setControlVisible(kSecondProgressBar, false);
    setControlVisible(kSecondStatusLine, false);
    control<QProgressBar>(kFirstProgressBar)->setValue(0);
    setControlVisible(kFirstProgressBar, false);
    setControlVisible(kFirstStatusLine, false);

    const tt::app::RunState &state = tt::app::runState();
    m_selectionMode = state.selectionMode;
    m_selectedPdfPath = state.selectedPdfPath;
    tt::app::WorkingFolder::remove_working_folder();
    control<QRadioButton>(kPngRadio)->setChecked(true);
}

QString CTolvenPDFSaveFileDlg::closeRefusal() const {
    return tt::app::runState().runningFlag != 0 ? QString::fromUtf8(kWaitForRun) : QString();
}

void CTolvenPDFSaveFileDlg::home() {
    if (tt::app::runState().runningFlag != 0) {
        information(QString::fromUtf8(kWaitForRunShort));
        return;
    }
    tt::app::WorkingFolder::remove_working_folder();
    goHome();
}

void CTolvenPDFSaveFileDlg::back() {
    if (tt::app::runState().runningFlag != 0) {
        information(QString::fromUtf8(kWaitForRun));
        return;
    }
    goBackToOwner();
}

void CTolvenPDFSaveFileDlg::stop() {
    if (tt::app::runState().runningFlag == 0)
        return;
    if (confirm(QString::fromUtf8(kStopQuestion)))
        tt::app::runState().runningFlag = 0;
}

std::intptr_t CTolvenPDFSaveFileDlg::onSentMessage(std::uint32_t message, std::intptr_t wParam,
                                                   std::intptr_t lParam) {
    if (message != WM_SCAN_PROGRESS)
        return Page::onSentMessage(message, wParam, lParam);
    if (wParam != 0)
        control<QProgressBar>(kSecondProgressBar)->setValue(static_cast<int>(wParam));
    return 1;
}

} // namespace tt::save
