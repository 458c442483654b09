#include "platform/ui/TemplateDialog.h"

#include "platform/ui/IconButton.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/MenuButton.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>

namespace tt::platform {

namespace {

// ShortcutOverride belongs here because Qt sends it ahead of the key press to ask whether a widget
// wants the key. The type test must come first, since the cast below holds only for key events.
bool isDiscardedKey(const QEvent *event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
        event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// A null text in the template becomes an empty string.
QString fromUtf8(const char *text) {
    return QString::fromUtf8(text ? text : "");
}

} // namespace

TemplateDialog::TemplateDialog(const DialogTemplate &dialogTemplate, QWidget *parent,
                               Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint), m_template(dialogTemplate) {
    setFixedSize(m_template.pixelSize());
    setSizeGripEnabled(false);
    for (const ControlTemplate &entry : m_template.controls) {
        QWidget *widget = createControl(entry);
        widget->setGeometry(DialogTemplate::toPixels(entry.rect));
        // The templates were measured for another dialog font; a caption that needs a few
        // pixels more grows to the right instead of losing its last letters.
        if (entry.kind == ControlKind::Label || entry.kind == ControlKind::RadioButton ||
            entry.kind == ControlKind::CheckBox) {
            // Fonts and padding from the style sheet count only once the widget is polished, so
            // this has to come before the size hint is read.
            widget->ensurePolished();
            const int needed = widget->sizeHint().width();
            // A caption that needs 80 pixels in a box of 72 is widened to 80; one that needs 60
            // keeps the 72.
            if (needed > widget->width())
                widget->resize(needed, widget->height());
        }
        if (entry.tooltip && *entry.tooltip)
            widget->setToolTip(fromUtf8(entry.tooltip));
        m_controls.append(widget);
        // Controls without a number stay out of the hash, where they would share one key and
        // replace each other. For the same reason, of two controls with an equal number only the
        // later one can be found by it.
        if (entry.number != ControlTemplate::kNoNumber) {
            widget->setObjectName(QStringLiteral("control%1").arg(entry.number));
            m_byNumber.insert(entry.number, widget);
        }
    }
    // Key presses go to the focused control first, so the filter sits on the application
    // and looks for this window's widgets.
    qApp->installEventFilter(this);
}

// The event filter needs no removal here: Qt stops calling a filter object once it is destroyed.
TemplateDialog::~TemplateDialog() = default;

// Each widget becomes a child of this window, which deletes it. A kind that matches no case ends
// at the plain QWidget after the switch, so the constructor can use the result without a null
// check.
QWidget *TemplateDialog::createControl(const ControlTemplate &entry) {
    const QString text = fromUtf8(entry.text);
    switch (entry.kind) {
    case ControlKind::Picture: {
        auto *picture = new QLabel(this);
        picture->setPixmap(Resources::pixmap(entry.image));
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->setObjectName(QStringLiteral("picture%1").arg(entry.image));
        return picture;
    }
    case ControlKind::GroupBox: {
        auto *group = new QGroupBox(text, this);
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        return group;
    }
    case ControlKind::Label: {
        auto *label = new QLabel(text, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    }
    case ControlKind::Edit:
        return new QLineEdit(text, this);
    case ControlKind::PushButton: {
        auto *button = new ImageButton(text, this);
        // Buttons without pictures need no special case, because a number of zero or less gives an
        // empty pixmap.
        button->setImages(Resources::pixmap(entry.image), Resources::pixmap(entry.hotImage));
        return button;
    }
    case ControlKind::MenuButton: {
        auto *button = new MenuButton(text, this);
        button->setImages(Resources::pixmap(entry.image), Resources::pixmap(entry.hotImage));
        return button;
    }
    case ControlKind::IconButton: {
        auto *button = new IconButton(this);
        button->setIcons(Resources::pixmap(entry.image), Resources::pixmap(entry.hotImage));
        return button;
    }
    case ControlKind::RadioButton:
        return new QRadioButton(text, this);
    case ControlKind::CheckBox:
        return new QCheckBox(text, this);
    case ControlKind::IconListView: {
        auto *list = new QListWidget(this);
        list->setViewMode(QListView::IconMode);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setResizeMode(QListView::Adjust);
        // Icon mode would let the user drag items about; static movement pins them to the layout.
        list->setMovement(QListView::Static);
        return list;
    }
    case ControlKind::ReportListView: {
        auto *list = new QTreeWidget(this);
        // The tree widget serves as a flat table: no branch marks, no expanding, and no sorting by
        // a click on a header.
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setUniformRowHeights(true);
        list->setSortingEnabled(false);
        list->header()->setSectionsClickable(false);
        return list;
    }
    case ControlKind::ProgressBar: {
        auto *bar = new QProgressBar(this);
        bar->setTextVisible(false);
        // With this range a value is a percentage: 37 fills 37 percent of the trough.
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    }
    return new QWidget(this);
}

void TemplateDialog::setControlVisible(int number, bool visible) {
    if (QWidget *widget = control(number))
        widget->setVisible(visible);
}

void TemplateDialog::setControlEnabled(int number, bool enabled) {
    if (QWidget *widget = control(number))
        widget->setEnabled(enabled);
}

bool TemplateDialog::eventFilter(QObject *watched, QEvent *event) {
    // The filter sees the events of the whole application, so the window test is what limits it to
    // this dialog. A message box or another dialog is its own window() and keeps its Enter and
    // Escape. The widget test has to precede the cast, as other objects receive key events too.
    if (isDiscardedKey(event) && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TemplateDialog::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    m_pressed = true;
    m_pressPoint = m_pointer = event->globalPosition().toPoint();
    m_dragOffset = m_pressPoint - pos();
}

// The window is moved here rather than by the window manager: the manager's move begins
// whenever its request arrives, and after a quick click's release has already gone by it
// follows the pointer until the next click. Our own moves end with the release Qt delivers.
void TemplateDialog::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton))
        m_pressed = m_dragging = false;
    if (!m_pressed) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    event->accept();
    m_pointer = event->globalPosition().toPoint();
    if (!m_dragging &&
        (m_pointer - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    // A release that arrives at a new place is preceded by a move that still has the button
    // held, handed over in the same turn of the event loop. Following on the next turn lets
    // that release cancel it, so a click never moves the window.
    if (!m_followQueued) {
        m_followQueued = true;
        QMetaObject::invokeMethod(this, &TemplateDialog::followPointer, Qt::QueuedConnection);
    }
}

void TemplateDialog::followPointer() {
    m_followQueued = false;
    if (!m_pressed)
        return;
    m_dragging = true;
    move(m_pointer - m_dragOffset);
}

void TemplateDialog::mouseReleaseEvent(QMouseEvent *event) {
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = m_dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void TemplateDialog::paintEvent(QPaintEvent *event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor::fromRgb(static_cast<QRgb>(Theme::Border)));
    // A one-pixel pen draws the right and bottom lines just outside the given size, so a window of
    // 300 by 200 needs a rectangle of 299 by 199 to keep them visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace tt::platform
