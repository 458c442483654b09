#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"

#include "app/WorkingFolder.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTreeWidget>

namespace tt::filelist {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

namespace {

constexpr int kNone = ControlTemplate::kNoNumber;
constexpr const char *kWaitForJob = "Please wait while process is running....";
constexpr const char *kListEmpty = "Please add PDF file(s) to continue the recovery process.";
constexpr const char *kStopQuestion = "Are you sure to stop the running process?";

} // namespace

const tt::platform::DialogTemplate &CTolvenMultiplePDFFilesDlg::dialogTemplate130() {
    static const tt::platform::DialogTemplate dialog{
        130,
        430,
        270,
        {
            {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
            {kAddButton,
             ControlKind::PushButton,
             "Add files",
             {6, 47, 65, 18},
             165,
             166,
             "Add PDF file(s) in the list."},
            {kSearchButton,
             ControlKind::PushButton,
             "Search files",
             {76, 47, 65, 18},
             169,
             170,
             "Search PDF file(s) in selected folder"},
            {kRemoveButton,
             ControlKind::PushButton,
             "Remove files",
             {146, 47, 65, 18},
             167,
             168,
             "Remove selected PDF file(s) from the list"},
            {kRemoveAllButton,
             ControlKind::PushButton,
             "Remove All",
             {216, 47, 65, 18},
             149,
             150,
             "Remove all PDF file(s) from the list"},
            {kFileList, ControlKind::ReportListView, "", {7, 69, 415, 148}},
            {kCurrentPathLine, ControlKind::Label, "", {10, 222, 411, 12}},
            {kCountCaption, ControlKind::Label, "Number of PDF files:", {11, 225, 66, 8}},
            {kCountNumber, ControlKind::Label, "", {89, 225, 72, 10}},
            {kProgressBar, ControlKind::ProgressBar, "", {7, 238, 415, 10}},
            {kHelpButton,
             ControlKind::MenuButton,
             "Help",
             {5, 249, 55, 18},
             138,
             140,
             "Help for TolvenTools PDF Image Extractor"},
            {kWaitLine,
             ControlKind::Label,
             "Please wait while process is running.....",
             {113, 256, 128, 8}},
            {kBackButton,
             ControlKind::PushButton,
             "Back",
             {249, 249, 55, 18},
             156,
             157,
             "Click back button to get on the previous page"},
            {kNextButton,
             ControlKind::PushButton,
             "Next",
             {310, 249, 55, 18},
             146,
             147,
             "Click next button to continue the application"},
            {kStopButton,
             ControlKind::PushButton,
             "Stop",
             {309, 249, 55, 18},
             151,
             152,
             "Stop the running process."},
            {kCloseButton,
             ControlKind::PushButton,
             "Close",
             {369, 249, 55, 18},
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

CTolvenMultiplePDFFilesDlg::CTolvenMultiplePDFFilesDlg(tt::platform::Page &owningPage)
    : Page(dialogTemplate130(), owningPage) {}

CTolvenMultiplePDFFilesDlg::~CTolvenMultiplePDFFilesDlg() = default;

void CTolvenMultiplePDFFilesDlg::initialisePage() {
    auto *list = control<QTreeWidget>(kFileList);
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral("File Name")});
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setColumnWidth(0, 600);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setIconSize(QSize(20, 20));

    onClicked(kBackButton, [this] { back(); });
    onClicked(kNextButton, [this] { next(); });
    onClicked(kStopButton, [this] { stop(); });

    for (int hidden :
         {kCountCaption, kCountNumber, kCurrentPathLine, kWaitLine, kProgressBar, kStopButton})
        setControlVisible(hidden, false);
    tt::app::WorkingFolder::remove_working_folder();
}

int CTolvenMultiplePDFFilesDlg::fileCount() const {
    return control<QTreeWidget>(kFileList)->topLevelItemCount();
}

QString CTolvenMultiplePDFFilesDlg::closeRefusal() const {
    return m_listJobFlag != 0 ? QString::fromUtf8(kWaitForJob) : QString();
}

void CTolvenMultiplePDFFilesDlg::back() {
    if (m_listJobFlag != 0) {
        information(QString::fromUtf8(kWaitForJob));
        return;
    }
    goBackToOwner();
}

void CTolvenMultiplePDFFilesDlg::next() {
    if (m_listJobFlag != 0) {
        information(QString::fromUtf8(kWaitForJob));
        return;
    }
    if (fileCount() == 0) {
        information(QString::fromUtf8(kListEmpty));
        return;
    }
    m_savePage.reset();
    m_savePage = std::make_unique<tt::save::CTolvenPDFSaveFileDlg>(*this);
    m_savePage->create();
    m_savePage->showPage();
    hide();
}

void CTolvenMultiplePDFFilesDlg::stop() {
    // Stop is visible only while a job runs, so the flag is not looked at first.
    if (confirm(QString::fromUtf8(kStopQuestion)))
        m_listJobFlag = 0;
}

} // namespace tt::filelist
