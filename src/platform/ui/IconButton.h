#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace tt::platform {

// A borderless button on a transparent background that shows only an icon, another one
// while the mouse is over it: the caption buttons and the save page's info button.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit IconButton(QWidget *parent = nullptr);

    // normal is shown at rest, hot under the mouse (normal when hot is null).
    void setIcons(const QPixmap &normal, const QPixmap &hot);
    bool isHot() const { return m_hot; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPixmap m_normal;
    QPixmap m_hotIcon;
    bool m_hot = false;
};

} // namespace tt::platform
