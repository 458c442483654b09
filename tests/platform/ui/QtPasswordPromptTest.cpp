/*
 * Tests the password prompt in two ways, then the Password value it hands back. The look of the
 * dialog is checked on one that is built but never run, while the keys are checked through the
 * blocking ask(), with a callback set beforehand that types into the open dialog. An answer is an
 * optional: a confirmed password, even an empty one, has a value, and a cancelled prompt has none.
 */
#include "platform/ui/QtPasswordPrompt.h"
#include "platform/ProductInfo.h"
#include "platform/ui/Page.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/TestPageHost.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using tt::platform::PasswordPrompt;
using tt::platform::QtPasswordPrompt;

namespace {

// A page without controls, just something for the prompt to open over. The template is static, so
// the returned reference stays valid for as long as a page may use it.
const tt::platform::DialogTemplate &pageTemplate() {
    static const tt::platform::DialogTemplate dialog{162, 430, 270, {}};
    return dialog;
}

// The request holds the owner, the file name and whether the last password was wrong. The label
// "wrongPassword" must exist exactly when that flag is set, and some label must show the file name
// in quotes.
TEST(QtPasswordPrompt, FieldIsMaskedAndAWrongPasswordIsSaid) {
    for (const bool wrong : {false, true}) {
        auto dialog = QtPasswordPrompt::makeDialog({nullptr, "report.pdf", wrong});
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(tt::platform::kApplicationTitle));
        auto *field = dialog->findChild<QLineEdit *>("password");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->findChild<QLabel *>("wrongPassword") != nullptr, wrong);
        bool named = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            named = named || label->text().contains("\"report.pdf\"");
        EXPECT_TRUE(named);
    }
}

// Enter confirms and Escape cancels, also over a page, which swallows both keys for itself.
TEST(QtPasswordPrompt, EnterConfirmsAndEscapeCancelsOverAPage) {
    // Declared before the host and the page, so it is destroyed after them and is still there when
    // the page cleans up.
    const tt::test::PrivateTempFolder temp; // the page removes the working folder of its own
    tt::test::TestPageHost host;
    tt::platform::Page page(pageTemplate(), host);
    page.create();
    page.showPage();
    struct Case {
        const char *typed;
        Qt::Key key;
        std::optional<std::string> answer;
    };
    // Return is the main key and Enter the one on the keypad, and both must confirm. The empty row
    // shows that confirming nothing differs from cancelling, and the last row that typed text is
    // dropped on Escape.
    const Case cases[] = {
        {"s3cret pw", Qt::Key_Return, "s3cret pw"},
        {"", Qt::Key_Enter, ""},
        {"typed", Qt::Key_Escape, std::nullopt},
    };
    for (const Case &c : cases) {
        // Set before ask(), which waits until the key sent at the end of this callback closes the
        // dialog.
        tt::test::whenModalShown([&](QWidget *shown) {
            auto *field = shown->findChild<QLineEdit *>("password");
            ASSERT_NE(field, nullptr);
            // The field takes the keys (whether the window is active is the window system's
            // matter, tested on a real X server).
            EXPECT_EQ(shown->focusWidget(), field);
            QTest::keyClicks(field, QString::fromUtf8(c.typed));
            QTest::keyClick(field, c.key);
        });
        QtPasswordPrompt prompt;
        const auto answer = prompt.ask({&page, "locked.pdf", false});
        // Checks first that both sides agree on having a value, so that *c.answer below is read
        // only when there is one.
        ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.typed;
        if (answer) {
            EXPECT_EQ(answer->text(), *c.answer);
        }
    }
}

// A copy owns its text: wiping the original must leave "hunter2" in the copy. A move hands the
// text on and empties its source, so no second copy stays behind.
TEST(Password, IsWipedWhenItGoes) {
    tt::platform::Password password(std::string("hunter2"));
    tt::platform::Password copy = password;
    password.wipe();
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(copy.text(), "hunter2");
    tt::platform::Password moved = std::move(copy);
    EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): a move leaves it wiped
    EXPECT_EQ(moved.text(), "hunter2");
}

} // namespace
