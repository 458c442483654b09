#include "save/ui/SaveSummary.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tt::save {

namespace {

QString pathText(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

// A group of the details under its heading, a blank line apart from the group before it.
void addGroup(QStringList &details, const char *heading, const QStringList &lines) {
    if (lines.isEmpty())
        return;
    if (!details.isEmpty())
        details << QString();
    details << QString::fromUtf8(heading) << lines;
}

} // namespace

QString SaveSummary::counted(int n, const char *one, const char *many) {
    return QString::number(n) + " " + QString::fromUtf8(n == 1 ? one : many);
}

SaveSummary SaveSummary::summarise(const SaveResult &result) {
    SaveSummary summary;
    for (const FileOutcome &f : result.files)
        summary.filesDone += f.status != FileOutcome::Status::NotStarted ? 1 : 0;
    summary.barMaximum = std::max<int>(1, static_cast<int>(result.files.size()));
    const QString saved =
        counted(result.picturesWritten, "picture was saved.", "pictures were saved.");
    summary.statusLine = QStringLiteral("%1 of %2 files done; %3")
                             .arg(summary.filesDone)
                             .arg(result.files.size())
                             .arg(saved);

    QStringList lines;
    switch (result.status) {
    case SaveResult::Status::Completed:
        lines << saved;
        break;
    case SaveResult::Status::Stopped:
        lines << QStringLiteral("The process was stopped.") << saved;
        break;
    case SaveResult::Status::DestinationUnusable:
    case SaveResult::Status::WriteFailed:
        lines << QString::fromStdString(result.message) << saved;
        break;
    }
    QStringList none, failed, locked;
    for (const FileOutcome *f : result.withStatus(FileOutcome::Status::NoPictures))
        none << pathText(f->pdf) + " - " + QString::fromStdString(f->reason);
    for (const FileOutcome *f : result.withStatus(FileOutcome::Status::Failed)) {
        if (f->needsPassword)
            locked << pathText(f->pdf);
        else
            failed << pathText(f->pdf) + " - " + QString::fromStdString(f->reason);
    }
    if (!none.isEmpty())
        lines << counted(static_cast<int>(none.size()), "file gave no pictures.",
                         "files gave no pictures.");
    if (!failed.isEmpty())
        lines << counted(static_cast<int>(failed.size()), "file failed.", "files failed.");
    if (!locked.isEmpty())
        lines << counted(static_cast<int>(locked.size()), "file was skipped for its password.",
                         "files were skipped for their passwords.");
    QStringList details;
    addGroup(details, "No pictures:", none);
    addGroup(details, "Failed:", failed);
    addGroup(details, "Skipped, a password is needed:", locked);

    summary.message = lines.join('\n');
    summary.details = details.join('\n');
    return summary;
}

} // namespace tt::save
