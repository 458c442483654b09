#include "platform/ui/Page.h"
#include "platform/ProductInfo.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/MenuButton.h"
#include "platform/ui/SentMessageChannel.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/TestPageHost.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using tt::platform::ControlKind;
using tt::platform::ControlTemplate;
using tt::platform::DialogTemplate;
using tt::platform::MessageBoxes;
using tt::platform::Page;

namespace {

// Marks a control without a number of its own, such as the picture in the template below.
constexpr int kNone = ControlTemplate::kNoNumber;

// The numbered entries include the ones the tests look up through the constants of Page, so a
// changed number here makes those lookups miss.
const DialogTemplate kChromePage{
    950,
    430,
    270,
    {
        {kNone, ControlKind::Picture, "", {0, 0, 430, 40}, 172},
        {1004, ControlKind::MenuButton, "Help", {5, 248, 55, 18}, 138, 140, "Help tip"},
        {1010, ControlKind::PushButton, "Back", {249, 248, 55, 18}, 156, 157},
        {2, ControlKind::PushButton, "Close", {370, 248, 55, 18}, 135, 136},
        {1005, ControlKind::IconButton, "", {393, 0, 18, 14}, 144, 145},
        {1007, ControlKind::IconButton, "", {411, 0, 18, 14}, 161, 134},
    }};

// A page whose Close guard the test sets.
class GuardedPage : public Page {
public:
    using Page::Page;
    // Empty lets the page ask its closing question; any other text is shown in its place and the
    // page stays open.
    QString refusal;
    // Counts the calls of the initialisation hook, which shows whether a second create() builds
    // anything again.
    int initialised = 0;

protected:
    void initialisePage() override { ++initialised; }
    QString closeRefusal() const override { return refusal; }
};

// A page whose own set-up looks into the working folder and writes there, as the extraction
// page's run does.
class FolderPage : public Page {
public:
    using Page::Page;
    bool sawLeftovers = true;

protected:
    void initialisePage() override {
        const std::filesystem::path folder = tt::platform::WorkingFolder::working_folder_path();
        sawLeftovers = std::filesystem::exists(folder / "left.png");
        tt::test::writeFile(folder / "tmp.png", "x");
    }
};

// A page with a job that the test starts, stops and ends, its Close guard the busy state's.
class BusyPage : public Page {
public:
    using Page::jobEnded;
    using Page::jobStarted;
    using Page::jobStopRequested;
    using Page::Page;

protected:
    QString closeRefusal() const override {
        return closeWaitsForJob() ? QStringLiteral("Please wait.") : QString();
    }
};

class PageTest : public ::testing::Test {
protected:
    // Pages remove the working folder: the test's own, never the user's.
    tt::test::PrivateTempFolder temp;
    tt::test::TestPageHost host;
};

TEST_F(PageTest, CreateBuildsTheChromeOnce) {
    GuardedPage page(kChromePage, host);
    // Construction alone must not run the hook; only create() does, and the second call changes
    // nothing.
    EXPECT_EQ(page.initialised, 0);
    page.create();
    page.create();
    EXPECT_EQ(page.initialised, 1);
    EXPECT_EQ(page.windowTitle(), tt::platform::kApplicationTitle);
    EXPECT_TRUE(page.windowFlags().testFlag(Qt::Window));
    EXPECT_TRUE(page.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The template's 430 by 270 units become pixels at 1.5 across and 1.625 down: 430 * 1.5 = 645
    // and 270 * 1.625 = 438.75, which gives 439.
    EXPECT_EQ(page.size(), QSize(645, 439));

    auto *help = page.control<tt::platform::MenuButton>(Page::kHelpButton);
    ASSERT_NE(help, nullptr);
    const QList<QAction *> items = help->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Help");
    EXPECT_EQ(items[0]->data().toInt(), 32771);
    EXPECT_EQ(items[1]->text(), "About");
    EXPECT_EQ(items[1]->data().toInt(), 32773);
    EXPECT_EQ(Page::helpMenu().number, 164);
}

// Every page opens on no working folder, and its own set-up comes after: what that set-up
// writes there stays.
TEST_F(PageTest, CreateRemovesTheWorkingFolderBeforeThePageSetsUp) {
    const std::filesystem::path folder = tt::platform::WorkingFolder::working_folder_path();
    tt::test::writeFile(folder / "left.png", "x");
    FolderPage page(kChromePage, host);
    EXPECT_TRUE(std::filesystem::exists(folder / "left.png"));
    page.create();
    EXPECT_FALSE(page.sawLeftovers);
    EXPECT_FALSE(std::filesystem::exists(folder / "left.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "tmp.png"));
}

TEST_F(PageTest, TheHelpMenuRunsTheChosenCommandAndNothingWhenDismissed) {
    GuardedPage page(kChromePage, host);
    page.create();
    page.show();
    // The key presses further down need keyboard focus, which a window only has once it is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto *help = page.control<tt::platform::MenuButton>(Page::kHelpButton);

    struct Case {
        const char *item; // nullptr: dismiss the menu
        int help;
        int about;
    };
    // The counters belong to one host and add up over the cases: About makes 0 and 1, Help then
    // makes 1 and 1, and dismissing must leave both as they were.
    const Case cases[] = {{"About", 0, 1}, {"Help", 1, 1}, {nullptr, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item ? c.item : "dismissed");
        QPoint menuAt;
        // Set up before the press, because the checks right after the press rely on the menu
        // having been opened and closed by then.
        tt::test::whenModalShown([&](QWidget *popup) {
            auto *menu = qobject_cast<QMenu *>(popup);
            // Inside a lambda a failed ASSERT only leaves the lambda, so the test itself goes on
            // to the checks below.
            ASSERT_NE(menu, nullptr);
            menuAt = menu->pos();
            if (!c.item) {
                menu->close();
                return;
            }
            for (QAction *action : menu->actions())
                if (action->text() == c.item)
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(action).center());
        });
        // Only a press is sent, with no release, so the menu has to open on the press itself.
        QTest::mousePress(help, Qt::LeftButton);
        EXPECT_EQ(host.helpShown, c.help);
        EXPECT_EQ(host.aboutShown, c.about);
        // The menu drops from the button's bottom-left corner.
        EXPECT_EQ(menuAt, help->mapToGlobal(help->rect().bottomLeft()));
    }

    // From the keyboard: Space or Down drops the menu.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Down}) {
        tt::test::whenModalShown([](QWidget *popup) {
            auto *menu = qobject_cast<QMenu *>(popup);
            ASSERT_NE(menu, nullptr);
            // Index 1 is About. The two keys add two to the one About from the mouse cases, hence
            // the 3 checked at the end.
            menu->setActiveAction(menu->actions().at(1));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        help->setFocus();
        QTest::keyClick(help, key);
    }
    EXPECT_EQ(host.aboutShown, 3);
}

TEST_F(PageTest, CloseAsksAndOnlyYesClosesTheApplication) {
    struct Case {
        const char *name;
        QString refusal;
        MessageBoxes::Answer answer;
        QStringList texts;
        int closed;
    };
    const QString question = "Do you want to close the application?";
    // The refused case queues a Yes as well, so it proves that the answer to the notice cannot
    // close the application.
    const Case cases[] = {
        {"answered No", {}, MessageBoxes::Answer::No, {question}, 0},
        {"answered Yes", {}, MessageBoxes::Answer::Yes, {question}, 1},
        {"refused while busy", "Please wait.", MessageBoxes::Answer::Yes, {"Please wait."}, 0},
    };
    // The Close button, the caption's close button and the window system's close request.
    for (int trigger = 0; trigger < 3; ++trigger) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QString("%1 trigger %2").arg(c.name).arg(trigger).toStdString());
            // Each combination gets its own host, so counts and recorded boxes start from nothing
            // and the expected values do not depend on the order of the cases.
            tt::test::TestPageHost localHost;
            GuardedPage page(kChromePage, localHost);
            page.create();
            page.show();
            page.refusal = c.refusal;
            localHost.boxes.queue(c.answer);
            if (trigger == 0)
                QTest::mouseClick(page.control(Page::kCloseButton), Qt::LeftButton);
            else if (trigger == 1)
                QTest::mouseClick(page.control(Page::kCaptionCloseButton), Qt::LeftButton);
            else
                page.close();
            EXPECT_EQ(localHost.boxes.texts(), c.texts);
            EXPECT_EQ(localHost.applicationClosed, c.closed);
            // The page stays visible even after Yes, because it leaves the closing to its host,
            // and this one merely counts the request.
            EXPECT_TRUE(page.isVisible());
            const auto shown = localHost.boxes.shown();
            // Stops here unless exactly one box was shown, since the lines below read the first
            // entry.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].owner, &page);
            if (c.refusal.isEmpty()) {
                EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::Question);
                EXPECT_EQ(shown[0].buttons, MessageBoxes::Buttons::YesNo);
            } else {
                EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::Information);
                EXPECT_EQ(shown[0].buttons, MessageBoxes::Buttons::Ok);
            }
        }
    }
}

// Busy from the job's start to its end, a Stop included; but a worker held where no stop
// reaches must not keep the user from ending the application: kCloseAfterStop after the
// Stop, Close asks its question again.
TEST_F(PageTest, BusyHoldsCloseUntilTheJobEndsOrAStopIsOld) {
    BusyPage page(kChromePage, host);
    page.create();
    page.show();
    const auto closeNow = [&] {
        host.boxes.clear();
        host.boxes.queueYes();
        page.closeCommand();
        return host.boxes.texts();
    };
    const QStringList refused{"Please wait."};
    const QStringList asked{"Do you want to close the application?"};

    page.jobStarted();
    EXPECT_TRUE(page.isBusy());
    EXPECT_EQ(closeNow(), refused);
    page.jobStopRequested();
    EXPECT_TRUE(page.isBusy());
    EXPECT_EQ(closeNow(), refused);
    page.jobEnded();
    EXPECT_FALSE(page.isBusy());
    EXPECT_EQ(closeNow(), asked);
    EXPECT_EQ(host.applicationClosed, 1);

    // A new job starts without the old Stop; its own Stop counts from when it came.
    page.jobStarted();
    EXPECT_EQ(closeNow(), refused);
    page.jobStopRequested();
    QTest::qWait(static_cast<int>(Page::kCloseAfterStop.count()) + 50);
    page.jobStopRequested();
    EXPECT_TRUE(page.isBusy());
    EXPECT_EQ(closeNow(), asked);
    EXPECT_EQ(host.applicationClosed, 2);
}

TEST_F(PageTest, TheFirstPageStartsInTheMiddleOfTheScreen) {
    GuardedPage page(kChromePage, host);
    page.create();
    page.showPage();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(page.geometry().center(), screen.center());
}

TEST_F(PageTest, MinimizeMinimizesOnlyThatPage) {
    GuardedPage owner(kChromePage, host);
    owner.create();
    owner.show();
    // Built on another page rather than on a host, which makes that page its owner.
    GuardedPage page(kChromePage, owner);
    page.create();
    page.showPage();
    QTest::mouseClick(page.control(Page::kMinimizeButton), Qt::LeftButton);
    EXPECT_TRUE(page.isMinimized());
    EXPECT_FALSE(owner.isMinimized());
    // showPage also brings a minimized page back to its normal state.
    page.showPage();
    EXPECT_FALSE(page.isMinimized());
}

TEST_F(PageTest, BackShowsTheOwnerAndDestroysThePageWindow) {
    GuardedPage start(kChromePage, host);
    start.create();
    start.move(40, 30);
    start.show();
    GuardedPage second(kChromePage, start);
    second.create();
    second.showPage();
    start.hide();
    // A new page takes its owner's place on the screen.
    EXPECT_EQ(second.pos(), QPoint(40, 30));
    EXPECT_EQ(second.owningPage(), &start);
    // Only the first page was given the host; the second reaches the same one through its owner.
    EXPECT_EQ(&second.host(), &host);

    // Fetched before going back, so that the test can still ask the channel once the window is
    // destroyed. The page object itself lives on until the end of the test.
    auto channel = second.channel();
    EXPECT_TRUE(channel->isOpen());
    // The user moves the wizard; Back puts the owner where the wizard is now.
    second.move(15, 10);
    second.goBackToOwner();
    EXPECT_EQ(start.pos(), QPoint(15, 10));
    EXPECT_TRUE(start.isVisible());
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(second.isWindowDestroyed());
    EXPECT_FALSE(channel->isOpen());
    // A destroyed window does not come back through a close request.
    second.close();
    // No closing question may appear for a destroyed window. Both pages share this host, so zero
    // covers them both.
    EXPECT_EQ(host.boxes.count(), 0);
}

TEST_F(PageTest, HomeShowsTheFirstPageAndHidesTheRest) {
    GuardedPage start(kChromePage, host);
    start.create();
    GuardedPage middle(kChromePage, start);
    middle.create();
    GuardedPage last(kChromePage, middle);
    last.create();
    last.showPage();
    last.move(70, 80);
    // The home page is found by following the owners, from last over middle to start; a page
    // without an owner is its own home.
    EXPECT_EQ(last.homePage(), &start);
    EXPECT_EQ(start.homePage(), &start);

    last.goHome();
    EXPECT_TRUE(start.isVisible());
    EXPECT_FALSE(middle.isVisible());
    EXPECT_FALSE(last.isVisible());
    EXPECT_EQ(last.result(), QDialog::Accepted);
    // Going home hides the page but keeps its window, whereas going back to the owner destroys it.
    EXPECT_FALSE(last.isWindowDestroyed());
    EXPECT_EQ(start.pos(), QPoint(70, 80));
}

// The first page starts in the middle of the screen; one larger than the screen (a large scale
// factor) keeps its size and starts at the screen's top left instead of off its edge.
TEST_F(PageTest, TheFirstPageStartsOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // At the scale checked in the first test, 3000 units come to 4500 by 4875 pixels. The empty
    // control list is enough, as only the placing matters here.
    const DialogTemplate large{900, 3000, 3000, {}};
    for (const DialogTemplate *dialog : {&kChromePage, &large}) {
        GuardedPage start(*dialog, host);
        start.create();
        start.showPage();
        const QRect frame = start.frameGeometry();
        SCOPED_TRACE(frame.width());
        EXPECT_GE(frame.left(), available.left());
        EXPECT_GE(frame.top(), available.top());
        // Centring is checked to within one pixel because QRect rounds its centre to whole pixels.
        // A frame wider than the screen must line up with the left edge instead.
        if (frame.width() <= available.width())
            EXPECT_NEAR(frame.center().x(), available.center().x(), 1);
        else
            EXPECT_EQ(frame.left(), available.left());
    }
}

} // namespace
