#include "app/ui/CTolvenPDFRecDlgProjDlg.h"

#include "app/ui/PageWiring.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "platform/PdfFileCheck.h"
#include "platform/ui/DroppedPaths.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PathText.h"
#include "platform/ui/RunState.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>

#include <system_error>

namespace tt::app {

namespace {

constexpr const char *kNoPdfInPath =
    "Please select valid file path to continue the recovery process.";
constexpr const char *kPathMissing =
    "Please select valid PDF file path to continue the recovery process.";

} // namespace

const char *const CTolvenPDFRecDlgProjDlg::kPdfFilter = ".pdf Files (*pdf)";

CTolvenPDFRecDlgProjDlg::CTolvenPDFRecDlgProjDlg(tt::platform::PageHost &host)
    : Page(dialogTemplate102(), host) {}

CTolvenPDFRecDlgProjDlg::~CTolvenPDFRecDlgProjDlg() = default;

void CTolvenPDFRecDlgProjDlg::initialisePage() {
    onClicked(kSingleFileRadio, [this] { selectSingleFileMode(); });
    onClicked(kListRadio, [this] { selectListMode(); });
    onClicked(kBrowseButton, [this] { browse(); });
    onClicked(kNextButton, [this] { next(); });
    // The page takes dropped files itself, also over the path box, which would otherwise
    // paste the file's address as text.
    setAcceptDrops(true);
    control(kPathEdit)->setAcceptDrops(false);

    selectSingleFileMode();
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

void CTolvenPDFRecDlgProjDlg::presetFiles(const QStringList &files) {
    if (files.isEmpty())
        return;
    // The files are taken as a drop takes them; those that are not there are named together
    // in one message, in the command line's words.
    std::vector<std::filesystem::path> found;
    QStringList missing;
    bool folderGiven = false;
    for (const QString &text : files) {
        const std::filesystem::path path = tt::platform::pathFromText(text);
        std::error_code error;
        if (!std::filesystem::exists(path, error) && !error) {
            missing << QString::fromStdString(
                tt::platform::PdfFileCheck::usable(path).error().message);
            continue;
        }
        folderGiven = folderGiven || std::filesystem::is_directory(path, error);
        found.push_back(path);
    }
    tt::platform::Page *shownPage = this;
    if (files.size() == 1 && !folderGiven) {
        selectSingleFileMode();
        control<QLineEdit>(kPathEdit)->setText(files.constFirst());
    } else {
        selectListMode();
        next();
        m_fileListPage->dropPaths(found);
        shownPage = m_fileListPage.get();
    }
    if (missing.isEmpty())
        return;
    // Once the page is up: the message box must not come before the page it belongs to.
    QMetaObject::invokeMethod(
        shownPage,
        [shownPage, text = missing.join('\n')] {
            shownPage->messageBoxes().information(shownPage, text);
        },
        Qt::QueuedConnection);
}

namespace {

// The one PDF file a drag carries; empty when it carries anything else or more.
std::filesystem::path droppedPdf(const QMimeData *data) {
    if (!data)
        return {};
    const std::vector<std::filesystem::path> paths = tt::platform::droppedPaths(*data);
    std::error_code error;
    if (paths.size() != 1 || !tt::platform::hasPdfExtension(paths.front()) ||
        std::filesystem::is_directory(paths.front(), error))
        return {};
    return paths.front();
}

} // namespace

void CTolvenPDFRecDlgProjDlg::dragEnterEvent(QDragEnterEvent *event) {
    if (!droppedPdf(event->mimeData()).empty())
        event->acceptProposedAction();
}

void CTolvenPDFRecDlgProjDlg::dropEvent(QDropEvent *event) {
    const std::filesystem::path pdf = droppedPdf(event->mimeData());
    if (pdf.empty())
        return;
    event->acceptProposedAction();
    selectSingleFileMode();
    control<QLineEdit>(kPathEdit)->setText(tt::platform::textFromPath(pdf));
}

void CTolvenPDFRecDlgProjDlg::browse() {
    QFileDialog dialog(this);
    // Qt's own dialog on every desktop, as the add-files dialog: a platform theme's dialog would
    // take the filter, the initial name and the must-exist rule each in its own way.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QString::fromUtf8(kPdfFilter));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("*.pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    control<QLineEdit>(kPathEdit)->setText(dialog.selectedFiles().constFirst());
}

void CTolvenPDFRecDlgProjDlg::next() {
    tt::platform::RunState &state = runState();
    if (control<QRadioButton>(kSingleFileRadio)->isChecked()) {
        // Taken as typed: neither trimmed nor tested beyond these two checks.
        const QString text = control<QLineEdit>(kPathEdit)->text();
        if (!text.toLower().contains(QLatin1String(".pdf"))) {
            information(QString::fromUtf8(kNoPdfInPath));
            return;
        }
        const std::filesystem::path path = tt::platform::pathFromText(text);
        // Only a path known to lead nowhere is missing: one inside a folder the user cannot
        // enter is told by the check below, which names the real cause.
        std::error_code error;
        if (text.isEmpty() || (!std::filesystem::exists(path, error) && !error)) {
            information(QString::fromUtf8(kPathMissing));
            return;
        }
        if (const tt::platform::Result<void> usable = tt::platform::PdfFileCheck::usable(path);
            !usable) {
            information(QString::fromStdString(usable.error().message));
            return;
        }
        m_extractionPage.reset();
        m_extractionPage = makeExtractionPage(*this);
        state.selectionMode = tt::platform::SelectionSingleFile;
        state.selectedPdfPath = path;
        m_extractionPage->create();
        m_extractionPage->showPage();
        hide();
    }
    if (control<QRadioButton>(kListRadio)->isChecked()) {
        m_fileListPage.reset();
        m_fileListPage = makeFileListPage(*this);
        state.selectionMode = tt::platform::SelectionFileList;
        state.selectedPdfPath.clear();
        m_fileListPage->create();
        m_fileListPage->showPage();
        hide();
    }
}

} // namespace tt::app
