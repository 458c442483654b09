#include "filelist/ui/AddFilesDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace tt::filelist {

namespace {

constexpr const char *kDefaultSuffix = "pdf";

bool isPattern(const QString &name) {
    return name.contains(u'*') || name.contains(u'?');
}

// The name box's text split as Qt's dialog splits it: one name, or each name in double quotes.
QStringList splitNames(const QString &text) {
    if (!text.contains(u'"'))
        return text.trimmed().isEmpty() ? QStringList() : QStringList{text};
    QStringList names;
    const QStringList tokens = text.split(u'"');
    for (qsizetype i = 1; i < tokens.size(); i += 2)
        if (!tokens.at(i).trimmed().isEmpty())
            names << tokens.at(i);
    return names;
}

} // namespace

const char *const AddFilesDialog::kPdfFilter = "PDF File(s) (*.pdf)";

AddFilesDialog::AddFilesDialog(QWidget *parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(QString::fromUtf8(kPdfFilter));
    setDefaultSuffix(QString::fromUtf8(kDefaultSuffix));
    selectFile(QStringLiteral("*.pdf"));
    // Qt turns Open off while a typed name does not exist; here such a name is handed over.
    // Qt's own rule runs first on every edit (its connection is older than ours).
    QPushButton *open = openButton();
    QLineEdit *edit = nameEdit();
    if (open && edit) {
        open->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this, open] {
            if (hasTypedNames())
                open->setEnabled(true);
        });
    }
    // Picking folders in the view leaves Qt's name box as it was, and Open would then mean the
    // stale names: the box is emptied, so that Open enters the picked folder. A folder selected
    // because its name was typed is not picked: the box keeps it.
    const auto *view = findChild<QAbstractItemView *>(QStringLiteral("listView"));
    if (edit && view && view->selectionModel()) {
        QItemSelectionModel *selection = view->selectionModel();
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this, edit, selection] {
            const QModelIndexList rows = selection->selectedRows();
            const QStringList typed = typedPaths();
            const bool pickedFolders =
                !rows.isEmpty() &&
                std::all_of(rows.begin(), rows.end(), [&](const QModelIndex &row) {
                    const QString path =
                        QDir::cleanPath(row.data(QFileSystemModel::FilePathRole).toString());
                    return QFileInfo(path).isDir() && !typed.contains(path);
                });
            // Quietly: Qt would take the empty box for a new name and drop the selection.
            if (pickedFolders) {
                const QSignalBlocker quiet(edit);
                edit->clear();
            }
        });
    }
}

QLineEdit *AddFilesDialog::nameEdit() const {
    return findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

QPushButton *AddFilesDialog::openButton() const {
    const auto *box = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

bool AddFilesDialog::hasTypedNames() const {
    const QLineEdit *edit = nameEdit();
    if (!edit)
        return false;
    const QStringList names = splitNames(edit->text());
    return !names.isEmpty() && std::none_of(names.begin(), names.end(), isPattern);
}

QStringList AddFilesDialog::typedPaths() const {
    const QLineEdit *edit = nameEdit();
    if (!edit)
        return {};
    const QDir folder = directory();
    QStringList paths;
    for (const QString &name : splitNames(edit->text())) {
        QString path = name;
        if (path == u'~' || path.startsWith(QStringLiteral("~/")))
            path = QDir::homePath() + path.mid(1);
        paths << QDir::cleanPath(folder.absoluteFilePath(path));
    }
    return paths;
}

bool AddFilesDialog::eventFilter(QObject *watched, QEvent *event) {
    // Qt's rule also runs on selections, folder changes and more, and may turn Open off; a
    // typed name turns it back on. The change event comes last in Qt's setEnabled, so turning
    // it on from here is safe.
    if (event->type() == QEvent::EnabledChange && watched == openButton()) {
        auto *open = static_cast<QPushButton *>(watched);
        if (!open->isEnabled() && hasTypedNames())
            open->setEnabled(true);
    }
    return QFileDialog::eventFilter(watched, event);
}

void AddFilesDialog::accept() {
    QLineEdit *edit = nameEdit();
    // ".." goes up one folder, as in Qt's own dialog.
    if (!edit || edit->text() == QStringLiteral("..")) {
        QFileDialog::accept();
        return;
    }
    // The name box says what Open means; when it is empty, what the view has selected.
    const QStringList typed = typedPaths();
    const QStringList names = typed.isEmpty() ? selectedFiles() : typed;
    for (const QString &name : names) {
        if (QFileInfo(name).isDir()) {
            setDirectory(name);
            edit->clear();
            // The completions of the typed folder would otherwise stay open over the new one.
            if (QCompleter *completer = edit->completer(); completer && completer->popup())
                completer->popup()->hide();
            return;
        }
    }
    const QStringList given = splitNames(edit->text());
    if (std::any_of(given.begin(), given.end(), isPattern))
        return;

    QStringList chosen;
    for (const QString &path : names) {
        // A typed name without an extension means a PDF file's, unless it exists as typed.
        const QFileInfo info(path);
        const bool addSuffix =
            !typed.isEmpty() && !info.fileName().contains(u'.') && !info.exists();
        chosen << (addSuffix ? path + u'.' + QString::fromUtf8(kDefaultSuffix) : path);
    }
    if (chosen.isEmpty())
        return;
    m_chosen = chosen;
    emit filesSelected(m_chosen);
    if (m_chosen.size() == 1)
        emit fileSelected(m_chosen.constFirst());
    QDialog::accept();
}

} // namespace tt::filelist
