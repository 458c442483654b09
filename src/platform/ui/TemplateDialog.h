#pragma once

#include "platform/ui/DialogTemplate.h"

#include <QDialog>
#include <QHash>
#include <QPoint>

namespace tt::platform {

// A frameless, fixed-size window built from a dialog template: the base of the pages and
// of the about box.
//
// - The constructor creates every control of the template at its place (dialog units
//   converted to pixels), with its text, images and tooltip; control(number) finds it.
//   Control kinds map to widgets as ControlKind lists them.
// - Pictures, labels and group boxes let the mouse through, so a press on them, or on any
//   other free spot, drags the window (there is no title bar to drag).
// - Enter and Escape are discarded for the window and all its controls before anything
//   else sees them: no button is ever a default button and nothing cancels by key.
// - A one-pixel frame in the theme's border colour stands in for the thin window border.
class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    // flags: the window kind; the frameless hint is always added.
    explicit TemplateDialog(const DialogTemplate &dialogTemplate, QWidget *parent = nullptr,
                            Qt::WindowFlags flags = Qt::Dialog);
    ~TemplateDialog() override;

    const DialogTemplate &dialogTemplate() const { return m_template; }
    int templateNumber() const { return m_template.number; }

    // The control with this number, or nullptr. Controls without a number are reachable
    // through controls() in template order.
    QWidget *control(int number) const { return m_byNumber.value(number, nullptr); }
    template <class Widget> Widget *control(int number) const {
        return qobject_cast<Widget *>(control(number));
    }
    const QList<QWidget *> &controls() const { return m_controls; }

    // Shows the control with this number, or hides it; nothing when there is none.
    void setControlVisible(int number, bool visible);
    void setControlEnabled(int number, bool enabled);

    // True while a drag by the window's surface is in progress (a test can watch it): from
    // the first turn of the event loop after the mouse moved with the button held, never at
    // the press alone, until the release.
    bool isBeingDragged() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *createControl(const ControlTemplate &entry);
    void followPointer();

    DialogTemplate m_template;
    QHash<int, QWidget *> m_byNumber;
    QList<QWidget *> m_controls;
    // The left button went down on a free spot and is still held.
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_followQueued = false;
    QPoint m_pressPoint;
    // Where the pointer was last seen, in screen coordinates.
    QPoint m_pointer;
    QPoint m_dragOffset;
};

} // namespace tt::platform
