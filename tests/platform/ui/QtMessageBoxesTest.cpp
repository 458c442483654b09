/*
 * Checks message boxes by really showing them and answering them from inside the modal loop. Each
 * test first hands whenModalShown a callback, then calls the blocking show() or information(); the
 * callback receives the open box, copies out what it looks like and presses something, which lets
 * the call return. The expectations then compare those copies and the returned Result. The copies
 * live outside the callback because the box need not exist any more once the call has returned.
 */
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ProductInfo.h"
#include "platform/ui/Theme.h"
#include "support/ui/ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

using tt::platform::MessageBoxes;

namespace {

// Each row is one full round trip: a request, the user's action, the look the box must have and
// the answer it must give. The rows cover both button sets, both icons, and an answer by button as
// well as by closing the window.
TEST(QtMessageBoxes, ShowsTheRequestedFormAndReportsTheAnswer) {
    struct Case {
        const char *name;
        MessageBoxes::Icon icon;
        MessageBoxes::Buttons buttons;
        QString checkBox;
        QMessageBox::StandardButton press; // NoButton: close the box by the window system
        bool tick;
        // Compared with the box's "messageIcon" property, a plain word, so that no picture has to
        // be compared.
        const char *shownIcon;
        QMessageBox::StandardButtons shownButtons;
        MessageBoxes::Answer answer;
    };
    const auto yesNo = QMessageBox::Yes | QMessageBox::No;
    const Case cases[] = {
        {"notice",
         MessageBoxes::Icon::Information,
         MessageBoxes::Buttons::Ok,
         {},
         QMessageBox::Ok,
         false,
         "information",
         QMessageBox::Ok,
         MessageBoxes::Answer::Ok},
        {"close question, Yes",
         MessageBoxes::Icon::Question,
         MessageBoxes::Buttons::YesNo,
         {},
         QMessageBox::Yes,
         false,
         "question",
         yesNo,
         MessageBoxes::Answer::Yes},
        {"stop question, No",
         MessageBoxes::Icon::Information,
         MessageBoxes::Buttons::YesNo,
         {},
         QMessageBox::No,
         false,
         "information",
         yesNo,
         MessageBoxes::Answer::No},
        {"question closed by the window system",
         MessageBoxes::Icon::Question,
         MessageBoxes::Buttons::YesNo,
         {},
         QMessageBox::NoButton,
         false,
         "question",
         yesNo,
         MessageBoxes::Answer::No},
        {"check box ticked", MessageBoxes::Icon::Information, MessageBoxes::Buttons::Ok,
         "Do not show again", QMessageBox::Ok, true, "information", QMessageBox::Ok,
         MessageBoxes::Answer::Ok},
    };
    // A real, shown owner, so that the parent check below has a widget to compare with.
    QWidget owner;
    owner.show();
    tt::platform::QtMessageBoxes boxes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // These start empty or neutral for each row. If the callback did not run, the caption,
        // text and parent checks would fail on these start values.
        QString caption, text, checkText;
        QString icon;
        QMessageBox::StandardButtons buttons;
        QWidget *parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        // Must be set before show(), which does not return until the box is answered. Everything
        // is captured by reference, which is sound because the locals outlive that call.
        tt::test::whenModalShown([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->property("messageIcon").toString();
            buttons = box->standardButtons();
            parent = box->parentWidget();
            modality = box->windowModality();
            // Without a check box checkText stays a null string, which Qt compares as equal to the
            // empty checkBox of the first four rows.
            if (box->checkBox()) {
                checkText = box->checkBox()->text();
                box->checkBox()->setChecked(c.tick);
            }
            // Closing is tried on a Yes/No box, where it must count as No: a question that is
            // dismissed is never taken as agreed to.
            if (c.press == QMessageBox::NoButton)
                box->close();
            else
                QTest::mouseClick(box->button(c.press), Qt::LeftButton);
        });
        // Filled by position: owner, text, icon, buttons, check box text. The extra button's text
        // is left at its default.
        const MessageBoxes::Result result =
            boxes.show({&owner, "Some text.", c.icon, c.buttons, c.checkBox});
        EXPECT_EQ(caption, tt::platform::kApplicationTitle);
        EXPECT_EQ(text, "Some text.");
        EXPECT_EQ(icon, c.shownIcon);
        EXPECT_EQ(buttons, c.shownButtons);
        EXPECT_EQ(parent, &owner);
        // The box blocks all windows of the application, not just its owner.
        EXPECT_EQ(modality, Qt::ApplicationModal);
        EXPECT_EQ(checkText, c.checkBox);
        EXPECT_EQ(result.answer, c.answer);
        // A box without a check box must report false here, since tick is false in those rows.
        EXPECT_EQ(result.checked, c.tick);
    }
}

// An extra button ("Open folder") stands beside OK; pressing it, and only it, answers Extra.
// Escape still closes the box as OK does.
TEST(QtMessageBoxes, AnExtraButtonAnswersExtra) {
    tt::platform::QtMessageBoxes boxes;
    enum class Press { Extra, Ok, Escape };
    // Three rounds on the same QtMessageBoxes object, so an answer left over from the round before
    // would show up as a wrong result.
    for (Press press : {Press::Extra, Press::Ok, Press::Escape}) {
        SCOPED_TRACE(press == Press::Extra ? "extra button" : press == Press::Ok ? "OK" : "Escape");
        const bool pressExtra = press == Press::Extra;
        QStringList shown;
        tt::test::whenModalShown([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            ASSERT_NE(box, nullptr);
            // Button texts may carry a '&' that marks the shortcut letter, depending on the
            // platform, so it is taken out before comparing.
            for (QAbstractButton *button : box->buttons())
                shown << button->text().remove('&');
            // QMessageBox reports NoButton for a button that was added with its own text, which
            // tells the extra button from OK without relying on its position or caption.
            QAbstractButton *extra = nullptr;
            for (QAbstractButton *button : box->buttons())
                if (box->standardButton(button) == QMessageBox::NoButton)
                    extra = button;
            ASSERT_NE(extra, nullptr);
            if (press == Press::Escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QTest::mouseClick(pressExtra ? extra : box->button(QMessageBox::Ok),
                                  Qt::LeftButton);
        });
        // Only the text and the extra button are set; OK comes from the request's default buttons,
        // and no owner is given.
        MessageBoxes::Request request;
        request.text = "4 pictures were saved.";
        request.extraButtonText = "Open folder";
        const MessageBoxes::Result result = boxes.show(request);
        // The order of the buttons depends on the platform's style, so the list is sorted. "OK"
        // comes before "Open folder" because capital K sorts before small p.
        shown.sort();
        EXPECT_EQ(shown, (QStringList{"OK", "Open folder"}));
        EXPECT_EQ(result.answer,
                  pressExtra ? MessageBoxes::Answer::Extra : MessageBoxes::Answer::Ok);
    }
}

// Under the program's small condensed dialog font a short text makes a box narrower than the
// window manager's bold title, which is then cut ("TolvenT... tor v2.0"). Every form is as
// wide as its caption set in a full-width bold face, with room for the window manager's icon
// and buttons.
TEST(QtMessageBoxes, EveryBoxIsWideEnoughForItsCaption) {
    // Style, font, palette and style sheet belong to the whole application. They are saved before
    // the theme is applied and put back at the end, so that later tests in the same process do not
    // run under it.
    const QString styleName = QApplication::style()->name();
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    tt::platform::Theme::apply(*qApp);
    QWidget owner;
    owner.show();
    tt::platform::QtMessageBoxes boxes;
    // Two button sets times two check box texts give four forms, as each of them lays out to a
    // width of its own.
    for (MessageBoxes::Buttons buttons :
         {MessageBoxes::Buttons::Ok, MessageBoxes::Buttons::YesNo}) {
        for (const char *checkBox : {"", "Do not show again"}) {
            SCOPED_TRACE(std::string(buttons == MessageBoxes::Buttons::Ok ? "OK" : "Yes/No") + " " +
                         checkBox);
            // Both are measured while the box is on screen, since its final width is known only
            // after layout.
            int width = 0, needed = 0;
            tt::test::whenModalShown([&](QWidget *widget) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                ASSERT_NE(box, nullptr);
                // A copy of the box's own font, made bold and with its condensed stretch taken
                // off, stands in for the title font of the window manager, which Qt does not
                // report.
                QFont bold = box->font();
                bold.setBold(true);
                bold.setStretch(QFont::Unstretched);
                width = box->width();
                // The caption's width plus the room for icon and buttons: a caption of 180 px
                // needs 180 px and kTitleBarButtonsWidth on top.
                needed = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) +
                         tt::platform::QtMessageBoxes::kTitleBarButtonsWidth;
                box->close();
            });
            boxes.show({&owner, "Done.", MessageBoxes::Icon::Information, buttons, checkBox});
            // Keeps the next check from passing for nothing. With an empty caption needed would
            // equal the constant alone, so the caption itself must measure more than 100 px.
            EXPECT_GT(needed, tt::platform::QtMessageBoxes::kTitleBarButtonsWidth + 100);
            EXPECT_GE(width, needed);
        }
    }
    // Undoes the theme. setStyle takes ownership of the style that the factory creates, so nothing
    // is deleted here.
    qApp->setStyleSheet(sheet);
    QApplication::setFont(font);
    QApplication::setPalette(palette);
    QApplication::setStyle(QStyleFactory::create(styleName));
}

// A null owner must give a box with no parent at all, not one attached to some other window.
TEST(QtMessageBoxes, ABoxWithoutOwnerHasNoParent) {
    tt::platform::QtMessageBoxes boxes;
    // A non-null mark that is never dereferenced. If it started as nullptr, the check at the end
    // would pass even when the callback had not run.
    QWidget *parent = reinterpret_cast<QWidget *>(1);
    tt::test::whenModalShown([&](QWidget *widget) {
        parent = widget->parentWidget();
        QTest::mouseClick(qobject_cast<QMessageBox *>(widget)->button(QMessageBox::Ok),
                          Qt::LeftButton);
    });
    boxes.information(nullptr, "help file not found");
    EXPECT_EQ(parent, nullptr);
}

} // namespace
