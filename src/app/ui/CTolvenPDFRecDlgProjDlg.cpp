/*
 * Runs the first page of the wizard, where the user picks one PDF or a list of them. The two mode
 * methods keep the radio buttons and the path controls in step, and browse() only fills the path
 * box. next() reads the chosen mode, checks a single path, stores the choice in the shared run
 * state, then builds and shows the matching page and hides this one. This page owns the page it
 * opens, so it has to outlive it.
 */
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"

#include "app/ui/PageWiring.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "platform/RunState.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/PathText.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <system_error>

namespace tt::app {

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;

namespace {

// Given to the picture and the group boxes, which no code here looks up.
constexpr int kNone = ControlTemplate::kNoNumber;
constexpr const char *kNoPdfInPath =
    "Please select valid file path to continue the recovery process.";
constexpr const char *kPathMissing =
    "Please select valid PDF file path to continue the recovery process.";

} // namespace

const char *const CTolvenPDFRecDlgProjDlg::kPdfFilter = ".pdf Files (*pdf)";

// Rectangles are left, top, width and height in the template's own units. The minimise icon ends
// at 393 + 18 = 411, exactly where the close icon begins, so moving one means moving the other.
const tt::platform::DialogTemplate &CTolvenPDFRecDlgProjDlg::dialogTemplate102() {
    static const tt::platform::DialogTemplate dialog{
        102,
        430,
        270,
        {
            {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
            {kNone, ControlKind::GroupBox, "", {16, 85, 402, 58}},
            {kNone, ControlKind::GroupBox, "", {16, 152, 402, 31}},
            {kSingleFileRadio,
             ControlKind::RadioButton,
             "Select single PDF file",
             {22, 97, 81, 10}},
            {kPathEdit, ControlKind::Edit, "", {26, 114, 346, 16}},
            {kBrowseButton,
             ControlKind::PushButton,
             "....",
             {378, 113, 31, 19},
             0,
             0,
             "Browse PDF file for image recovery."},
            {kListRadio, ControlKind::RadioButton, "Select multiple PDF files", {21, 164, 91, 10}},
            {kHelpButton,
             ControlKind::MenuButton,
             "Help",
             {5, 248, 55, 18},
             138,
             140,
             "Help for TolvenTools PDF Image Extractor"},
            {kNextButton,
             ControlKind::PushButton,
             "Next",
             {309, 248, 55, 18},
             146,
             147,
             "Click next button to continue the application"},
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

CTolvenPDFRecDlgProjDlg::CTolvenPDFRecDlgProjDlg(tt::platform::PageHost &host)
    : Page(dialogTemplate102(), host) {}

CTolvenPDFRecDlgProjDlg::~CTolvenPDFRecDlgProjDlg() = default;

// Help, Close and the caption icons get no handler here. The application creates this page only
// after its single-instance test, which matters because the last step deletes the working folder:
// run earlier, it could take the folder from a copy still at work.
void CTolvenPDFRecDlgProjDlg::initialisePage() {
    onClicked(kSingleFileRadio, [this] { selectSingleFileMode(); });
    onClicked(kListRadio, [this] { selectListMode(); });
    onClicked(kBrowseButton, [this] { browse(); });
    onClicked(kNextButton, [this] { next(); });

    // Sets a definite starting mode; with neither radio button checked, next() would do nothing.
    selectSingleFileMode();
    // Nothing an earlier run of the program left behind survives.
    tt::platform::WorkingFolder::remove_working_folder();
}

void CTolvenPDFRecDlgProjDlg::selectSingleFileMode() {
    control<QRadioButton>(kSingleFileRadio)->setChecked(true);
    setControlEnabled(kPathEdit, true);
    setControlEnabled(kBrowseButton, true);
    control<QRadioButton>(kListRadio)->setChecked(false);
}

void CTolvenPDFRecDlgProjDlg::selectListMode() {
    // Both buttons are set explicitly. Where Qt treats them as an exclusive group, it ignores
    // unchecking the checked one, and checking the other below then clears it.
    control<QRadioButton>(kSingleFileRadio)->setChecked(false);
    // The path stays in the disabled box, for a return to the single-file mode.
    setControlEnabled(kPathEdit, false);
    setControlEnabled(kBrowseButton, false);
    control<QRadioButton>(kListRadio)->setChecked(true);
}

void CTolvenPDFRecDlgProjDlg::browse() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QString::fromUtf8(kPdfFilter));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("*.pdf"));
    // Cancelling leaves the path already in the box untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The chosen path is not checked here; next() treats it like a typed one.
    control<QLineEdit>(kPathEdit)->setText(dialog.selectedFiles().constFirst());
}

void CTolvenPDFRecDlgProjDlg::next() {
    tt::platform::RunState &state = tt::platform::runState();
    if (control<QRadioButton>(kSingleFileRadio)->isChecked()) {
        // Taken as typed: neither trimmed nor tested beyond these two checks.
        const QString text = control<QLineEdit>(kPathEdit)->text();
        // Case does not matter, so "Report.PDF" passes. An empty box is turned away here too, with
        // the first message.
        if (!text.toLower().contains(QLatin1String(".pdf"))) {
            information(QString::fromUtf8(kNoPdfInPath));
            return;
        }
        const std::filesystem::path path = tt::platform::pathFromText(text);
        // With an error code, exists() returns false instead of throwing, so a path that cannot be
        // examined gets the same message as a missing one.
        std::error_code error;
        if (text.isEmpty() || !std::filesystem::exists(path, error)) {
            information(QString::fromUtf8(kPathMissing));
            return;
        }
        // The old page is destroyed before its successor is built; assignment alone would let both
        // exist for a moment.
        m_extractionPage.reset();
        m_extractionPage = makeExtractionPage(*this);
        // The run state is filled before create(), so the page's set-up sees the new choice. Code
        // in the page's constructor would still see the previous one.
        state.selectionMode = tt::platform::SelectionSingleFile;
        state.selectedPdfPath = path;
        m_extractionPage->create();
        m_extractionPage->showPage();
        // Hidden, not destroyed: the mode and the typed path survive, and so does the page just
        // opened, which this object owns.
        hide();
    }
    if (control<QRadioButton>(kListRadio)->isChecked()) {
        m_fileListPage.reset();
        m_fileListPage = makeFileListPage(*this);
        state.selectionMode = tt::platform::SelectionFileList;
        // Drops the path of an earlier single-file choice, so it does not linger in list mode.
        state.selectedPdfPath.clear();
        m_fileListPage->create();
        m_fileListPage->showPage();
        hide();
    }
}

} // namespace tt::app
