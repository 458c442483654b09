#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"

#include "filelist/ui/FileListDelegate.h"
#include "filelist/ui/FileListDialogs.h"
#include "filelist/ui/QtFileListDialogs.h"
#include "platform/ui/DroppedPaths.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PathText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SentMessageChannel.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>
#include <system_error>

namespace tt::filelist {

using tt::platform::pathFromText;
using tt::platform::textFromPath;

namespace {

constexpr const char *kWaitForJob = "Please wait while process is running....";
constexpr const char *kListEmpty = "Please add PDF file(s) to continue the recovery process.";
constexpr const char *kStopQuestion = "Are you sure to stop the running process?";
constexpr const char *kStopToAdd = "Please stop the running process to add file(s) in the list.";
constexpr const char *kStopToSearch =
    "Please stop the running process to search file(s) in the selected folder.";
constexpr const char *kStopToRemove =
    "Please stop the running process to remove file(s) from the list.";
constexpr const char *kNothingToRemove = "No file(s) is present in the list to remove.";
constexpr const char *kNoneSelected = "No file(s) selected to remove.";
constexpr const char *kNothingToRemoveAll = "No file is present in the list to remove";
constexpr const char *kCountCaptionText = "Number of PDF files:";
constexpr const char *kAlreadyListed = "already exist in the list.";
constexpr const char *kNotValid = "Selected file is not valid.";
constexpr const char *kBrowseTitle = "Select folder to search file(s)";

// Above this many selected items, Remove files rebuilds the list in one pass instead of
// deleting item by item (each deletion moves every item after it).
constexpr int kRebuildThreshold = 256;

QByteArray itemKey(const QModelIndex &index) {
    return index.data(Qt::DisplayRole).toString().toUtf8();
}

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

CTolvenMultiplePDFFilesDlg::CTolvenMultiplePDFFilesDlg(tt::platform::Page &owningPage)
    : Page(dialogTemplate130(), owningPage), m_dialogs(std::make_unique<QtFileListDialogs>()) {}

CTolvenMultiplePDFFilesDlg::~CTolvenMultiplePDFFilesDlg() {
    // The job must not outlive the page: its walk ends at the next entry, its calls to the
    // page fail from now on, and then it returns.
    m_listJobFlag = 0;
    channel()->close();
    joinWorker();
    // The list view goes after this object's members: its last signals must not reach the
    // index.
    list()->model()->disconnect(this);
}

void CTolvenMultiplePDFFilesDlg::setDialogs(std::unique_ptr<FileListDialogs> dialogs) {
    if (m_dialogs)
        m_dialogs->closeFileDialog();
    m_dialogs = std::move(dialogs);
}

QTreeWidget *CTolvenMultiplePDFFilesDlg::list() const {
    return control<QTreeWidget>(kFileList);
}

void CTolvenMultiplePDFFilesDlg::initialisePage() {
    setAcceptDrops(true);
    QTreeWidget *view = list();
    view->setColumnCount(1);
    view->setHeaderLabels({QStringLiteral("File Name")});
    view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->header()->setStretchLastSection(false);
    view->setColumnWidth(0, 600);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(20, 20));
    view->setItemDelegate(new FileListDelegate(view));
    m_listIcon = tt::platform::Resources::icon(kListIcon);

    // The index follows the view's model rather than the page's own calls, so it agrees with
    // the list whatever changes it.
    QAbstractItemModel *model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex &parent, int first, int last) {
                if (parent.isValid())
                    return;
                for (int row = first; row <= last; ++row)
                    m_index.insert(itemKey(model->index(row, 0)).toStdString());
            });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, model](const QModelIndex &parent, int first, int last) {
                if (parent.isValid())
                    return;
                for (int row = first; row <= last; ++row)
                    m_index.erase(itemKey(model->index(row, 0)).toStdString());
            });
    const auto rebuild = [this, model] {
        m_index.clear();
        for (int row = 0, rows = model->rowCount(); row < rows; ++row)
            m_index.insert(itemKey(model->index(row, 0)).toStdString());
    };
    connect(model, &QAbstractItemModel::modelReset, this, rebuild);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [rebuild](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                    roles.contains(Qt::EditRole))
                    rebuild();
            });

    onClicked(kAddButton, [this] { addFiles(); });
    onClicked(kSearchButton, [this] { searchFiles(); });
    onClicked(kRemoveButton, [this] { removeFiles(); });
    onClicked(kRemoveAllButton, [this] { removeAll(); });
    onClicked(kBackButton, [this] { back(); });
    onClicked(kNextButton, [this] { next(); });
    onClicked(kStopButton, [this] { stop(); });

    for (int hidden :
         {kCountCaption, kCountNumber, kCurrentPathLine, kWaitLine, kProgressBar, kStopButton})
        setControlVisible(hidden, false);
}

// --- The list

int CTolvenMultiplePDFFilesDlg::fileCount() const {
    return list()->topLevelItemCount();
}

std::vector<std::filesystem::path> CTolvenMultiplePDFFilesDlg::files() const {
    const QTreeWidget *view = list();
    std::vector<std::filesystem::path> paths;
    paths.reserve(static_cast<std::size_t>(view->topLevelItemCount()));
    for (int row = 0, rows = view->topLevelItemCount(); row < rows; ++row)
        paths.push_back(pathFromText(view->topLevelItem(row)->text(0)));
    return paths;
}

bool CTolvenMultiplePDFFilesDlg::is_new_path(const std::filesystem::path &path) const {
    // Compared as the list shows it: the item text the path would get.
    return m_index.is_new_path(textFromPath(path).toUtf8().toStdString());
}

bool CTolvenMultiplePDFFilesDlg::admit_path(const std::filesystem::path &path, JobKind kind,
                                            int ordinal, bool &quietDuplicates) {
    const QString text = textFromPath(path);
    if (!is_new_path(path)) {
        if (!quietDuplicates) {
            showLastAdmitted();
            if (messageBoxes().informationWithDoNotShowAgain(
                    this, text + QString::fromUtf8(kAlreadyListed)))
                quietDuplicates = true;
        }
        return true;
    }
    if (m_listJobFlag == 0)
        return false;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        showLastAdmitted();
        information(kind == JobKind::Add ? QString::fromUtf8(kNotValid)
                                         : text + QString::fromUtf8(kNotValid));
        return true;
    }

    auto *item = new QTreeWidgetItem(QStringList{text});
    item->setIcon(0, m_listIcon);
    list()->addTopLevelItem(item);
    m_lastAdmitted = {ordinal, text};
    if (!m_inSlice)
        showLastAdmitted();
    return true;
}

// Moves the bar to the last admitted path's ordinal, shows that path and scrolls the item
// before it into view. Inside a slice of the admission this waits until the slice ends or a
// message box is about to show: nothing is painted in between, so the user sees the same,
// and the view does not lay out every item again for every path.
void CTolvenMultiplePDFFilesDlg::showLastAdmitted() {
    if (m_lastAdmitted.ordinal == 0)
        return;
    control<QProgressBar>(kProgressBar)->setValue(m_lastAdmitted.ordinal);
    control<QLabel>(kCurrentPathLine)->setText(m_lastAdmitted.path);
    QTreeWidget *view = list();
    const int count = view->topLevelItemCount();
    if (count > 1)
        view->scrollToItem(view->topLevelItem(count - 2));
    m_lastAdmitted = {};
}

void CTolvenMultiplePDFFilesDlg::refreshCountLine() {
    const int count = fileCount();
    auto *number = control<QLabel>(kCountNumber);
    if (count > 0) {
        control<QLabel>(kCountCaption)->setText(QString::fromUtf8(kCountCaptionText));
        number->setText(QString::number(count));
    } else {
        number->clear();
    }
    setControlVisible(kCountCaption, count > 0);
    setControlVisible(kCountNumber, count > 0);
}

// --- Commands

void CTolvenMultiplePDFFilesDlg::addFiles() {
    if (isJobRunning()) {
        information(QString::fromUtf8(kStopToAdd));
        return;
    }
    // One file dialog per page: a second Add brings the open one back to the front.
    if (m_dialogs->isFileDialogOpen()) {
        m_dialogs->raiseFileDialog();
        return;
    }
    m_dialogs->openFileDialog([this](const QStringList &paths) { fileDialogChosen(paths); });
}

void CTolvenMultiplePDFFilesDlg::fileDialogChosen(const QStringList &paths) {
    if (isWindowDestroyed())
        return;
    if (paths.isEmpty()) {
        // A cancelled dialog: the end steps leave the page as it was.
        refreshCountLine();
        return;
    }
    // The page stayed usable while the dialog was open: a search may have started meanwhile,
    // and two jobs never fill the list at once.
    if (isJobRunning()) {
        information(QString::fromUtf8(kStopToAdd));
        return;
    }
    Job job;
    job.kind = JobKind::Add;
    job.candidates.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString &path : paths)
        job.candidates.push_back(pathFromText(path));

    enterRunningState();
    auto *bar = control<QProgressBar>(kProgressBar);
    bar->setRange(0, static_cast<int>(job.candidates.size()));
    bar->setValue(0);
    startWorker(std::move(job));
}

void CTolvenMultiplePDFFilesDlg::searchFiles() {
    if (isJobRunning()) {
        information(QString::fromUtf8(kStopToSearch));
        return;
    }
    QPointer<CTolvenMultiplePDFFilesDlg> self(this);
    const QString chosen = m_dialogs->browseFolder(this, QString::fromUtf8(kBrowseTitle));
    if (!self || isWindowDestroyed())
        return;
    const QString trimmed = chosen.trimmed();
    if (trimmed.isEmpty())
        return;
    const std::filesystem::path folder = pathFromText(trimmed);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return;
    // The add job's file dialog stays usable while the browser is open.
    if (isJobRunning()) {
        information(QString::fromUtf8(kStopToSearch));
        return;
    }
    Job job;
    job.kind = JobKind::Search;
    job.folders.push_back(folder);

    enterRunningState();
    control<QProgressBar>(kProgressBar)->setValue(0);
    startWorker(std::move(job));
}

void CTolvenMultiplePDFFilesDlg::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData() && !tt::platform::droppedPaths(*event->mimeData()).empty())
        event->acceptProposedAction();
}

void CTolvenMultiplePDFFilesDlg::dropEvent(QDropEvent *event) {
    if (!event->mimeData())
        return;
    std::vector<std::filesystem::path> paths = tt::platform::droppedPaths(*event->mimeData());
    if (paths.empty())
        return;
    event->acceptProposedAction();
    // The drop ends first: a message about a running job must not hold the dragging program.
    QMetaObject::invokeMethod(
        this, [this, paths = std::move(paths)] { dropPaths(paths); }, Qt::QueuedConnection);
}

void CTolvenMultiplePDFFilesDlg::dropPaths(const std::vector<std::filesystem::path> &paths) {
    if (isWindowDestroyed())
        return;
    Job job;
    for (const std::filesystem::path &path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            job.folders.push_back(path);
        else if (tt::platform::hasPdfExtension(path))
            job.candidates.push_back(path);
    }
    if (job.folders.empty() && job.candidates.empty())
        return;
    job.kind = job.folders.empty() ? JobKind::Add : JobKind::Search;
    if (isJobRunning()) {
        information(QString::fromUtf8(job.kind == JobKind::Add ? kStopToAdd : kStopToSearch));
        return;
    }
    enterRunningState();
    auto *bar = control<QProgressBar>(kProgressBar);
    bar->setRange(0, std::max(1, static_cast<int>(job.candidates.size())));
    bar->setValue(0);
    startWorker(std::move(job));
}

void CTolvenMultiplePDFFilesDlg::removeFiles() {
    if (isJobRunning()) {
        information(QString::fromUtf8(kStopToRemove));
        return;
    }
    QTreeWidget *view = list();
    if (view->topLevelItemCount() == 0) {
        information(QString::fromUtf8(kNothingToRemove));
        return;
    }
    QModelIndexList selected = view->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        information(QString::fromUtf8(kNoneSelected));
        return;
    }
    {
        const WaitCursor busy;
        if (selected.size() < kRebuildThreshold) {
            // From the bottom up, so the rows still to delete keep their numbers.
            std::sort(selected.begin(), selected.end(),
                      [](const QModelIndex &a, const QModelIndex &b) { return a.row() > b.row(); });
            for (const QModelIndex &index : selected)
                delete view->takeTopLevelItem(index.row());
        } else {
            // Selection lives in the view, so mark the rows before taking the items out.
            std::vector<bool> doomed(static_cast<std::size_t>(view->topLevelItemCount()), false);
            for (const QModelIndex &index : selected)
                doomed[static_cast<std::size_t>(index.row())] = true;
            QList<QTreeWidgetItem *> all = view->invisibleRootItem()->takeChildren();
            QList<QTreeWidgetItem *> kept;
            kept.reserve(all.size() - selected.size());
            for (qsizetype row = 0; row < all.size(); ++row) {
                if (doomed[static_cast<std::size_t>(row)])
                    delete all[row];
                else
                    kept.append(all[row]);
            }
            view->addTopLevelItems(kept);
        }
    }
    refreshCountLine();
}

void CTolvenMultiplePDFFilesDlg::removeAll() {
    if (isJobRunning()) {
        information(QString::fromUtf8(kStopToRemove));
        return;
    }
    if (fileCount() == 0) {
        information(QString::fromUtf8(kNothingToRemoveAll));
        return;
    }
    list()->clear();
    refreshCountLine();
}

QString CTolvenMultiplePDFFilesDlg::closeRefusal() const {
    return isJobRunning() ? QString::fromUtf8(kWaitForJob) : QString();
}

void CTolvenMultiplePDFFilesDlg::back() {
    if (isJobRunning()) {
        information(QString::fromUtf8(kWaitForJob));
        return;
    }
    goBackToOwner();
}

void CTolvenMultiplePDFFilesDlg::pageWindowDestroyed() {
    // The list goes with the window, and so does a file dialog that would fill it.
    m_dialogs->closeFileDialog();
    m_listJobFlag = 0;
}

void CTolvenMultiplePDFFilesDlg::next() {
    if (isJobRunning()) {
        information(QString::fromUtf8(kWaitForJob));
        return;
    }
    if (fileCount() == 0) {
        information(QString::fromUtf8(kListEmpty));
        return;
    }
    // An add job's dialog does not outlast the page on screen.
    m_dialogs->closeFileDialog();
    if (!m_nextPageFactory)
        return;
    m_nextPage.reset();
    m_nextPage = m_nextPageFactory(*this);
    m_nextPage->create();
    m_nextPage->showPage();
    hide();
}

void CTolvenMultiplePDFFilesDlg::stop() {
    // Stop is visible only while a job runs, so the flag is not looked at first.
    if (confirm(QString::fromUtf8(kStopQuestion)))
        m_listJobFlag = 0;
}

} // namespace tt::filelist
