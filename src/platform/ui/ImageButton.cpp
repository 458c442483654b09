/*
 * Swaps a push button's icon as the mouse comes and goes, leaving text and drawing to QPushButton.
 * The event handlers and setImages change the state first and then call showImage, which sets the
 * icon from it.
 */
#include "platform/ui/ImageButton.h"

#include <QEnterEvent>

namespace tt::platform {

ImageButton::ImageButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    // Qt makes a push button inside a dialog auto-default, so without this Enter could press it.
    setAutoDefault(false);
    setDefault(false);
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
}

void ImageButton::setImages(const QPixmap &normal, const QPixmap &hot) {
    m_normal = normal;
    m_hotImage = hot.isNull() ? normal : hot;
    if (!m_normal.isNull())
        setIconSize(m_normal.deviceIndependentSize().toSize());
    showImage();
}

void ImageButton::enterEvent(QEnterEvent *event) {
    // Entering a disabled button keeps the resting image.
    m_hot = isEnabled();
    showImage();
    QPushButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent *event) {
    m_hot = false;
    showImage();
    QPushButton::leaveEvent(event);
}

void ImageButton::changeEvent(QEvent *event) {
    // A button disabled or hidden under the mouse gets no leave event.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_hot = false;
        showImage();
    }
    QPushButton::changeEvent(event);
}

void ImageButton::showImage() {
    const QPixmap &picture = m_hot ? m_hotImage : m_normal;
    setIcon(picture.isNull() ? QIcon() : QIcon(picture));
}

} // namespace tt::platform
