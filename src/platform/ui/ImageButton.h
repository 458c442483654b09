#pragma once

#include <QPixmap>
#include <QPushButton>

namespace tt::platform {

// A push button with text and an image that changes while the mouse is over it. Never a
// default button: Enter does not press it.
class ImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit ImageButton(const QString &text, QWidget *parent = nullptr);

    // normal is shown at rest, hot under the mouse (normal when hot is null).
    void setImages(const QPixmap &normal, const QPixmap &hot);
    bool isHot() const { return m_hot; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showImage();

    QPixmap m_normal;
    QPixmap m_hotImage;
    bool m_hot = false;
};

} // namespace tt::platform
