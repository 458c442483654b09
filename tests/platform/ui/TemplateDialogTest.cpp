/*
 * Builds one sample template with a control of each kind the tests need and checks the dialog made
 * from it: the place, class and text of its controls, the fixed frameless window, the keys it
 * swallows and the way it is dragged. Each dialog test makes its own TemplateDialog from the
 * shared constant, so none depends on another. Input is simulated with QTest or with events sent
 * directly, and signal spies count what reached the buttons. The last test needs no dialog and
 * checks the hot images on loose buttons.
 */
#include "platform/ui/TemplateDialog.h"
#include "platform/ui/IconButton.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/MenuButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;
using tt::platform::DialogTemplate;
using tt::platform::TemplateDialog;

namespace {

// Marks a control that has no number and so cannot be looked up by one.
constexpr int kNone = ControlTemplate::kNoNumber;

// Template 900 is 200 by 120 dialog units. A control gives its number, kind, text and rectangle as
// x, y, width and height, then optional image numbers and a tooltip. The order matters: the tests
// read the picture as controls().at(0) and the group box as at(1).
const DialogTemplate kSample{
    900,
    200,
    120,
    {
        {kNone, ControlKind::Picture, "", {0, 0, 200, 20}, 172},
        {kNone, ControlKind::GroupBox, "Frame", {4, 24, 120, 40}},
        {10, ControlKind::Edit, "typed", {20, 40, 80, 12}},
        {11, ControlKind::PushButton, "Go", {130, 30, 50, 14}, 146, 147, "Go on"},
        {12, ControlKind::Label, "Some text", {10, 70, 60, 8}},
        {13, ControlKind::MenuButton, "Help", {5, 100, 55, 18}, 138, 140, "Help tip"},
        {14, ControlKind::IconButton, "", {180, 0, 18, 14}, 144, 145, "Minimize"},
        {15, ControlKind::RadioButton, "One", {130, 50, 40, 10}},
        {16, ControlKind::CheckBox, "Tick", {130, 62, 40, 10}},
        {17, ControlKind::IconListView, "", {10, 80, 60, 15}},
        {18, ControlKind::ReportListView, "", {75, 80, 60, 15}},
        {19, ControlKind::ProgressBar, "", {140, 80, 55, 10}},
    }};

// What a numbered control must look like once built, with its rectangle in pixels.
struct ControlCase {
    int number;
    const char *className;
    QRect pixels;
    const char *text;
    const char *tooltip;
};

// Reads the text through the base class that has it; QAbstractButton covers push, radio and check
// buttons alike. Lists and the progress bar give a null string, which compares equal to the empty
// text expected of them.
QString textOf(QWidget *widget) {
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    return {};
}

// Because edges are rounded rather than sizes, equal heights can differ by a pixel. Controls 15
// and 16 are both 10 units high: 15 runs from 50 to 60, so from 81.25 to 97.5, rounded to 81 and
// 98, which is 17 px; 16 runs from 62 to 72, so from 100.75 to 117, rounded to 101 and 117, which
// is 16 px.
TEST(TemplateDialog, BuildsEveryControlOfTheTemplateAtItsPlace) {
    TemplateDialog dialog(kSample);
    // Edges in dialog units are converted one by one: 1 unit = 1.5 px across, 1.625 px down.
    const ControlCase cases[] = {
        {10, "QLineEdit", QRect(30, 65, 120, 20), "typed", ""},
        {11, "tt::platform::ImageButton", QRect(195, 49, 75, 23), "Go", "Go on"},
        {12, "QLabel", QRect(15, 114, 90, 13), "Some text", ""},
        {13, "tt::platform::MenuButton", QRect(8, 163, 82, 29), "Help", "Help tip"},
        {14, "tt::platform::IconButton", QRect(270, 0, 27, 23), "", "Minimize"},
        {15, "QRadioButton", QRect(195, 81, 60, 17), "One", ""},
        {16, "QCheckBox", QRect(195, 101, 60, 16), "Tick", ""},
        {17, "QListWidget", QRect(15, 130, 90, 24), "", ""},
        {18, "QTreeWidget", QRect(113, 130, 90, 24), "", ""},
        {19, "QProgressBar", QRect(210, 130, 83, 16), "", ""},
    };
    for (const ControlCase &expected : cases) {
        SCOPED_TRACE(expected.number);
        QWidget *widget = dialog.control(expected.number);
        ASSERT_NE(widget, nullptr);
        // Compares the exact class name, so a plain QPushButton in place of an ImageButton would
        // fail although it could be clicked just the same.
        EXPECT_STREQ(widget->metaObject()->className(), expected.className);
        EXPECT_EQ(widget->geometry(), expected.pixels);
        EXPECT_EQ(textOf(widget), QString::fromUtf8(expected.text));
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(expected.tooltip));
    }
    // Neither an unknown number nor kNoNumber finds a control, although two controls of the sample
    // carry the latter.
    EXPECT_EQ(dialog.control(99), nullptr);
    EXPECT_EQ(dialog.control(kNone), nullptr);
    // All twelve controls are listed, those without a number too. The picture's 20 units of height
    // are 32.5 px and round up to 33.
    ASSERT_EQ(dialog.controls().size(), 12);
    EXPECT_EQ(dialog.controls().at(0)->geometry(), QRect(0, 0, 300, 33));
    EXPECT_EQ(qobject_cast<QGroupBox *>(dialog.controls().at(1))->title(), "Frame");
    // The typed lookup gives the same widget when the class fits and nullptr when it does not, as
    // for the button 11 asked for as a line edit.
    EXPECT_EQ(dialog.control<QLineEdit>(10), dialog.control(10));
    EXPECT_EQ(dialog.control<QLineEdit>(11), nullptr);
}

TEST(TemplateDialog, IsAFramelessWindowOfFixedSize) {
    TemplateDialog dialog(kSample);
    // 200 units times 1.5 and 120 units times 1.625. Equal minimum and maximum sizes keep the user
    // from resizing the window.
    EXPECT_EQ(dialog.size(), QSize(300, 195));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog.templateNumber(), 900);
    // No push button is a default button, so Enter can never press one.
    EXPECT_FALSE(dialog.control<QPushButton>(11)->autoDefault());
    EXPECT_FALSE(dialog.control<QPushButton>(13)->autoDefault());
}

// A plain QDialog closes on Escape and lets Enter press a default button. Here both keys must do
// neither, whichever kind of control has the focus.
TEST(TemplateDialog, EnterAndEscapeDoNothingWhereverTheFocusIs) {
    TemplateDialog dialog(kSample);
    dialog.show();
    dialog.activateWindow();
    // Keyboard focus takes effect only in an active window, so the test stops here if the window
    // does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy clicked(dialog.control<QPushButton>(11), &QPushButton::clicked);

    // An edit field, a push button, a radio button, a check box and a tree, since each kind of
    // widget handles keys in its own way.
    for (int focus : {10, 11, 15, 16, 18}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(QString("focus %1 key %2").arg(focus).arg(key).toStdString());
            dialog.control(focus)->setFocus();
            QTest::keyClick(dialog.control(focus), key);
            EXPECT_TRUE(dialog.isVisible());
        }
    }
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(clicked.count(), 0);
    // Other keys still reach the controls.
    dialog.control(11)->setFocus();
    // Space presses the focused button. The count of 1 also proves that the spy was working when
    // it counted 0 above.
    QTest::keyClick(dialog.control(11), Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

// The four start points lie on the label, the header picture, the group box's area and bare
// background. For example, the label covers 15 to 105 across and 114 to 127 down, so (20, 118) is
// on it. Each round starts where the last one left the window, so positions are compared with the
// one before, not with fixed numbers.
TEST(TemplateDialog, DraggingByAFreeSpotMovesTheWindow) {
    TemplateDialog dialog(kSample);
    dialog.move(100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // The label, the group box and the header picture let the mouse through.
    for (QPoint start : {QPoint(20, 118), QPoint(150, 10), QPoint(10, 50), QPoint(290, 190)}) {
        SCOPED_TRACE(QString("%1,%2").arg(start.x()).arg(start.y()).toStdString());
        const QPoint before = dialog.pos();
        // Pressing alone does not start a drag; the first motion with the button held does.
        QTest::mousePress(&dialog, Qt::LeftButton, {}, start);
        EXPECT_FALSE(dialog.isBeingDragged());
        QTest::mouseMove(&dialog, start + QPoint(30, 20));
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.isBeingDragged());
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, start + QPoint(30, 20));
        EXPECT_FALSE(dialog.isBeingDragged());
        // The window follows by the whole distance of the mouse, so the part moved before the drag
        // was recognised is not lost.
        EXPECT_EQ(dialog.pos(), before + QPoint(30, 20));

        // A click without motion, and a later move with no button held, never drag: a drag
        // begun at the press could outlive a quick click's release.
        const QPoint after = dialog.pos();
        QTest::mousePress(&dialog, Qt::LeftButton, {}, start, 0);
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, start, 0);
        EXPECT_FALSE(dialog.isBeingDragged());
        // Built by hand so that it surely carries no held button, as when the mouse just passes
        // over the window after a click.
        QMouseEvent hover(QEvent::MouseMove, QPointF(start + QPoint(40, 30)),
                          QPointF(dialog.mapToGlobal(start + QPoint(40, 30))), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &hover);
        EXPECT_FALSE(dialog.isBeingDragged());
        EXPECT_EQ(dialog.pos(), after);

        // A release that comes at a new place, straight after the press: Qt hands over a
        // move with the button still held before it, which must not move the window.
        QTest::mousePress(dialog.windowHandle(), Qt::LeftButton, {}, start);
        // Sent to the window handle rather than the widget, so that it passes through Qt's own
        // handling of window events, which adds the move.
        QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, start + QPoint(50, 40));
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog.isBeingDragged());
        EXPECT_EQ(dialog.pos(), after);
    }

    // A control that takes the mouse keeps it.
    QSignalSpy clicked(dialog.control<QPushButton>(11), &QPushButton::clicked);
    const QPoint before = dialog.pos();
    // Clicking button 11 must reach the button and leave the window where it is.
    QTest::mouseClick(dialog.control(11), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(dialog.pos(), before);
}

// Two plain colours make the shown image recognisable from a single pixel: red is the normal one,
// green the hot one.
TEST(TemplateDialog, ButtonsShowTheirHotImageUnderTheMouse) {
    QPixmap normal(24, 24), hot(24, 24);
    normal.fill(Qt::red);
    hot.fill(Qt::green);
    tt::platform::ImageButton button("Next");
    button.setImages(normal, hot);
    tt::platform::IconButton icon;
    icon.setIcons(normal, hot);
    for (QWidget *widget : {static_cast<QWidget *>(&button), static_cast<QWidget *>(&icon)}) {
        // Enter and leave events are sent directly, so the result does not depend on where the
        // real mouse pointer is, and the buttons need not be shown.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(widget, &enter);
    }
    EXPECT_TRUE(button.isHot());
    EXPECT_TRUE(icon.isHot());
    EXPECT_EQ(button.icon().pixmap(24, 24).toImage().pixelColor(5, 5), QColor(Qt::green));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QApplication::sendEvent(&icon, &leave);
    EXPECT_FALSE(button.isHot());
    EXPECT_FALSE(icon.isHot());
    // Leaving must bring the normal image back, not just clear the hot state.
    EXPECT_EQ(button.icon().pixmap(24, 24).toImage().pixelColor(5, 5), QColor(Qt::red));
}

} // namespace
