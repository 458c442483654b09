#include "platform/ui/PathText.h"

#include <QFile>

namespace tt::platform {

std::filesystem::path pathFromText(const QString &text) {
    // The file system's own encoding, so a name that is not valid UTF-8 survives the trip.
    const QByteArray bytes = QFile::encodeName(text);
    return std::filesystem::path(std::string(bytes.constData(), bytes.size()));
}

QString textFromPath(const std::filesystem::path &path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace tt::platform
