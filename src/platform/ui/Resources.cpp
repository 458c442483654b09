/*
 * Turns a picture number into a Qt resource path and loads it from there; zero, negative and
 * missing numbers end as empty pixmaps and icons.
 */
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

QIcon Resources::applicationIcon() {
    QIcon icon;
    // Each file is checked first, so the icon lists only the sizes that exist.
    for (const char *name : {"128-16", "128-32", "128-48", "128", "128-256"}) {
        const QString file = QStringLiteral(":/res/%1.png").arg(QLatin1String(name));
        if (QFile::exists(file))
            icon.addFile(file);
    }
    return icon;
}

} // namespace tt::platform
