/*
 * Runs a pop-up menu from a button press and reports the choice as a number. setMenuTemplate
 * stores each command number in its action's data, and dropMenu reads it back after the menu's
 * nested event loop ends.
 */
#include "platform/ui/MenuButton.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace tt::platform {

MenuButton::MenuButton(const QString &text, QWidget *parent)
    : ImageButton(text, parent), m_menu(new QMenu(this)) {}

void MenuButton::setMenuTemplate(const MenuTemplate &menuTemplate) {
    m_menu->clear();
    for (const MenuTemplate::Item &item : menuTemplate.items) {
        QAction *action = m_menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
    }
}

void MenuButton::dropMenu() {
    if (m_menu->isEmpty())
        return;
    // The command may close or delete the page that holds this button, so the button is
    // looked at again only when it still exists.
    QPointer<MenuButton> self(this);
    // The press never reaches the base class, so the pressed look is set by hand while the menu is
    // open.
    setDown(true);
    QAction *chosen = m_menu->exec(mapToGlobal(rect().bottomLeft()));
    if (!self)
        return;
    setDown(false);
    // Emitted last, because a connected handler may delete this button.
    if (chosen)
        emit commandChosen(chosen->data().toInt());
}

void MenuButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        // Returning without the base handler keeps this press from also starting an ordinary
        // click.
        event->accept();
        dropMenu();
        return;
    }
    ImageButton::mousePressEvent(event);
}

void MenuButton::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Down) && isEnabled()) {
        event->accept();
        dropMenu();
        return;
    }
    ImageButton::keyPressEvent(event);
}

} // namespace tt::platform
