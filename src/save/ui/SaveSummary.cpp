/*
 * Works out the closing texts from the run's result without touching the page or the files. The
 * overall status chooses the opening lines of the message. The files are then sorted into six
 * lists, which feed both the counts in the message and the named groups in the details, so the two
 * agree.
 */
#include "save/ui/SaveSummary.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tt::save {

namespace {

// QString::fromStdString reads UTF-8, so the path's narrow form has to be UTF-8 for names to show
// correctly.
QString pathText(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

// A group of the details under its heading, a blank line apart from the group before it.
void addGroup(QStringList &details, const char *heading, const QStringList &lines) {
    // An empty group leaves neither a heading nor a blank line.
    if (lines.isEmpty())
        return;
    if (!details.isEmpty())
        details << QString();
    details << QString::fromUtf8(heading) << lines;
}

} // namespace

QString SaveSummary::partialText(int count) {
    return count == 1
               ? QStringLiteral("1 picture is partial: its data ends early.")
               : QStringLiteral("%1 pictures are partial: their data ends early.").arg(count);
}

QString SaveSummary::readInPartText(int count) {
    return count == 1 ? QStringLiteral("1 page could not be read in full")
                      : QStringLiteral("%1 pages could not be read in full").arg(count);
}

// Only 1 takes the singular; 0 takes the plural, as in "0 pictures were saved."
QString SaveSummary::counted(int n, const char *one, const char *many) {
    return QString::number(n) + " " + QString::fromUtf8(n == 1 ? one : many);
}

SaveSummary SaveSummary::summarise(const SaveResult &result) {
    SaveSummary summary;
    // A file cut short is not done: after a Stop, the bar and the count stay where it was.
    for (const FileOutcome &f : result.files)
        summary.filesDone +=
            f.status != FileOutcome::Status::NotStarted && f.status != FileOutcome::Status::Stopped
                ? 1
                : 0;
    // A run without files still gets a range of 0 to 1, since Qt draws a progress bar with the
    // range 0 to 0 as busy.
    summary.barMaximum = std::max<int>(1, static_cast<int>(result.files.size()));
    const bool stopped = result.status == SaveResult::Status::Stopped;
    const QString saved =
        stopped ? counted(result.picturesWritten, "picture was saved before the Stop.",
                          "pictures were saved before the Stop.")
                : counted(result.picturesWritten, "picture was saved.", "pictures were saved.");
    // Each arg() fills the lowest marker left, so the calls must keep the order of the numbers,
    // and the empty text for %1 is needed when nothing was stopped.
    summary.statusLine = QStringLiteral("%1%2 of %3 files done; %4")
                             .arg(stopped ? QStringLiteral("Stopped: ") : QString())
                             .arg(summary.filesDone)
                             .arg(result.files.size())
                             .arg(saved);

    QStringList lines;
    // When the run broke off, its own message comes first, and the count still follows because
    // pictures may have been written before that.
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
    // One file can stand in several lists: cut, none, failed and locked go by status, but partial
    // and readInPart go by counts alone. A stopped file with 2 partial pictures is in both cut and
    // partial.
    QStringList none, failed, locked, cut, partial, readInPart;
    for (const FileOutcome *f : result.withStatus(FileOutcome::Status::Stopped))
        cut << pathText(f->pdf) + " - " +
                   counted(f->picturesWritten, "picture was saved", "pictures were saved");
    for (const FileOutcome &f : result.files)
        if (f.partialPictures > 0)
            partial << pathText(f.pdf) + " - " + partialText(f.partialPictures);
    for (const FileOutcome &f : result.files)
        if (f.pagesReadInPart > 0)
            readInPart << pathText(f.pdf) + " - " + readInPartText(f.pagesReadInPart);
    for (const FileOutcome *f : result.withStatus(FileOutcome::Status::NoPictures))
        none << pathText(f->pdf) + " - " + QString::fromStdString(f->reason);
    for (const FileOutcome *f : result.withStatus(FileOutcome::Status::Failed)) {
        // A file that needs a password is counted apart from the failures and listed without a
        // reason, as its heading gives it.
        if (f->needsPassword)
            locked << pathText(f->pdf);
        else
            failed << pathText(f->pdf) + " - " + QString::fromStdString(f->reason);
    }
    // These lines count files, not pictures: two files with 3 partial pictures each give "2 files
    // have partial pictures." Stopped files get no line here, only a group in the details.
    if (!partial.isEmpty())
        lines << counted(static_cast<int>(partial.size()), "file has partial pictures.",
                         "files have partial pictures.");
    if (!readInPart.isEmpty())
        lines << counted(static_cast<int>(readInPart.size()),
                         "file has pages that could not be read in full.",
                         "files have pages that could not be read in full.");
    if (!none.isEmpty())
        lines << counted(static_cast<int>(none.size()), "file gave no pictures.",
                         "files gave no pictures.");
    if (!failed.isEmpty())
        lines << counted(static_cast<int>(failed.size()), "file failed.", "files failed.");
    if (!locked.isEmpty())
        lines << counted(static_cast<int>(locked.size()), "file was skipped for its password.",
                         "files were skipped for their passwords.");
    QStringList details;
    addGroup(details, "Stopped before their end:", cut);
    addGroup(details, "Partial pictures:", partial);
    addGroup(details, "Pages not read in full:", readInPart);
    addGroup(details, "No pictures:", none);
    addGroup(details, "Failed:", failed);
    addGroup(details, "Skipped, a password is needed:", locked);

    summary.message = lines.join('\n');
    summary.details = details.join('\n');
    return summary;
}

} // namespace tt::save
