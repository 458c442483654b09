#include "platform/ui/Resources.h"

#include <QFile>

namespace tt::platform {

QString Resources::path(int number) {
    return QStringLiteral(":/res/%1.png").arg(number);
}

QPixmap Resources::pixmap(int number) {
    if (number <= 0)
        return {};
    return QPixmap(path(number));
}

QIcon Resources::icon(int number) {
    const QPixmap picture = pixmap(number);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

bool Resources::exists(int number) {
    return number > 0 && QFile::exists(path(number));
}

} // namespace tt::platform
