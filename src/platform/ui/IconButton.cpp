/*
 * Draws a button as a single pixmap, without the widget style. Enter and leave events flip m_hot
 * and ask for a repaint, and paintEvent picks the pixmap by that flag. Until setIcons has supplied
 * pictures, nothing is painted.
 */
#include "platform/ui/IconButton.h"

#include <QEnterEvent>
#include <QPainter>

namespace tt::platform {

IconButton::IconButton(QWidget *parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void IconButton::setIcons(const QPixmap &normal, const QPixmap &hot) {
    m_normal = normal;
    // Storing the fallback here lets paintEvent choose by m_hot alone.
    m_hotIcon = hot.isNull() ? normal : hot;
    update();
}

QSize IconButton::sizeHint() const {
    // Counted in layout units, not pixels: a 48-pixel icon with device pixel ratio 2 asks for 24.
    return m_normal.isNull() ? QSize(16, 16) : m_normal.deviceIndependentSize().toSize();
}

void IconButton::paintEvent(QPaintEvent *) {
    const QPixmap &picture = m_hot ? m_hotIcon : m_normal;
    if (picture.isNull())
        return;
    QPainter painter(this);
    const QSize size = picture.deviceIndependentSize().toSize();
    // Centred, and shifted by one pixel while pressed, so a press is felt without a border.
    QPoint origin((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (isDown())
        origin += QPoint(1, 1);
    painter.drawPixmap(origin, picture);
}

void IconButton::enterEvent(QEnterEvent *event) {
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event) {
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace tt::platform
