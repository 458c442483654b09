#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ImageButton.h"

class QMenu;

namespace tt::platform {

// A button that drops a pop-up menu when pressed (left mouse button down, or Space or Down
// while it has the focus), with the menu's top-left corner at the button's bottom-left
// corner. Choosing an item emits commandChosen with the item's command number; dismissing
// the menu emits nothing.
class MenuButton : public ImageButton {
    Q_OBJECT
public:
    explicit MenuButton(const QString &text, QWidget *parent = nullptr);

    void setMenuTemplate(const MenuTemplate &menuTemplate);
    QMenu *menu() const { return m_menu; }
    // Drops the menu and waits for the choice.
    void dropMenu();

signals:
    void commandChosen(int command);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QMenu *m_menu = nullptr;
};

} // namespace tt::platform
