/*
 * Opens addresses through the desktop and finds out whether a file type has a default application.
 * The first goes through QDesktopServices, the second runs a helper process and blocks the caller
 * until it ends or times out.
 */
#include "platform/ui/QtDesktopOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace tt::platform {

bool QtDesktopOpener::openUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const bool allowed = url.isValid() && (url.isLocalFile() || scheme == QLatin1String("http") ||
                                           scheme == QLatin1String("https"));
    if (!allowed)
        return false;
    return QDesktopServices::openUrl(url);
}

bool QtDesktopOpener::hasDefaultApplication(const QString &mimeType) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return false;
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    // An empty input keeps the tool from waiting for typing.
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // Also false when the tool fails to start; the longest wait is 3 seconds plus 1 for the killed
    // process to end.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // Trimming makes a lone newline count as no answer.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace tt::platform
