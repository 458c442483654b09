/*
 * Takes the application object through start, help, close and end, with scripted message boxes, a
 * recording desktop opener and a counter in place of the real quit. Answers are queued before the
 * command that asks for them, because the question is answered during that command. Most checks
 * then look at three traces of a Close: the working folder, what was opened and how often quitting
 * was asked for. The tests around the end of the application also start runs of their own through
 * WorkerSequence, whose count of active runs is shared by the whole process.
 */
#include "app/ui/CTolvenAboutDlg.h"
#include "app/ui/CTolvenPDFRecDlgProjApp.h"
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "extraction/WorkerSequence.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "platform/SingleInstanceGuard.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/PathText.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/RecordingDesktopOpener.h"
#include "support/ui/SavePageOf.h"
#include "support/ui/ScriptedMessageBoxes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;
using tt::app::CTolvenPDFRecDlgProjApp;
using tt::app::CTolvenPDFRecDlgProjDlg;
using tt::platform::MessageBoxes;

using tt::test::savePageOf;

namespace {

const QString kHelpMissing =
    "TolvenTools PDF Image Extractor help file not found, please re-install the software.";

// The process id keeps test programs running side by side from refusing each other, and the tag
// keeps the tests apart.
std::string guardName(const char *tag) {
    return std::string("tt-app-test-") + tag + "-" + std::to_string(::getpid());
}

// The guard holds the working folder for the life of the program: while it lives, removing the
// folder empties it.
bool removedWhileGuarded(const fs::path &folder) {
    // False for a missing folder as well as for one with something in it, and an error counts as
    // not empty, so a failed look cannot pass as a removal.
    std::error_code error;
    return fs::is_directory(folder, error) && fs::is_empty(folder, error);
}

// GoogleTest builds a new fixture for each test, so the counters and recorded calls start fresh;
// only a test that loops over several applications has to reset them itself.
class ApplicationTest : public ::testing::Test {
protected:
    CTolvenPDFRecDlgProjApp::Services services() {
        // The result points into the fixture and its callback captures this, so it must not
        // outlive the test. productUrl is read at this call, so a test that changes it does so
        // first.
        return {&boxes, &opener, executableFolder.path(), [this] { ++quitRequests; }, productUrl};
    }
    // A working folder with something in it, as a run leaves it.
    fs::path fillWorkingFolder() {
        const fs::path folder = tt::platform::WorkingFolder::working_folder_path();
        tt::test::writeFile(folder / "tmp.png", "scratch");
        return folder;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    tt::test::PrivateTempFolder temp;
    tt::test::TempDir executableFolder{"tt-exe"};
    tt::test::ScriptedMessageBoxes boxes;
    tt::test::RecordingDesktopOpener opener;
    int quitRequests = 0;
    std::optional<QUrl> productUrl = QUrl("https://tolventools.example/product");
};

TEST_F(ApplicationTest, ASecondCopyIsRefusedWithoutAnyPage) {
    // Two guards of one name in the same process play the two copies: the first takes the name and
    // the second finds it taken.
    const tt::platform::SingleInstanceGuard first(guardName("second"));
    const tt::platform::SingleInstanceGuard second(guardName("second"));
    ASSERT_FALSE(first.alreadyExists());
    ASSERT_TRUE(second.alreadyExists());
    const fs::path folder = fillWorkingFolder();

    CTolvenPDFRecDlgProjApp app(second, services());
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(boxes.texts(), QStringList{"Another instance of application is already running"});
    // The refusal comes before any page exists, so the box has no owner.
    EXPECT_FALSE(boxes.shown().front().hadOwner);
    EXPECT_EQ(boxes.shown().front().icon, MessageBoxes::Icon::Information);
    EXPECT_EQ(app.startPage(), nullptr);
    // The first copy's working folder is not touched.
    EXPECT_EQ(tt::test::readFile(folder / "tmp.png"), "scratch");
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(ApplicationTest, StartsOnTheStartPageAndEndsWithIt) {
    const tt::platform::SingleInstanceGuard guard(guardName("start"));
    const fs::path folder = fillWorkingFolder();
    CTolvenPDFRecDlgProjApp app(guard, services());
    ASSERT_TRUE(app.InitInstance());
    QPointer<CTolvenPDFRecDlgProjDlg> start = app.startPage();
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->isVisible());
    // The folder was filled before InitInstance, so its being empty now shows that starting clears
    // what an earlier run left.
    EXPECT_TRUE(removedWhileGuarded(folder));
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(app.ExitInstance(), 0);
    // QPointer turns null when its object is deleted, which shows that ExitInstance deletes the
    // start page.
    EXPECT_TRUE(start.isNull());
}

// Close from the start page and from the last page of the single-file road.
TEST_F(ApplicationTest, CloseAnsweredNoChangesNothingAndYesEndsTheApplication) {
    const tt::platform::SingleInstanceGuard guard(guardName("close"));
    tt::test::TempDir files("tt-close");
    tt::test::writeFile(files / "a.pdf", "x");
    // Both rounds make the same checks from a different page. The fixture and the guard are shared
    // by the rounds, so the recorded traces are cleared first.
    for (bool fromSavePage : {false, true}) {
        SCOPED_TRACE(fromSavePage ? "save page" : "start page");
        boxes.clear();
        opener.opened.clear();
        quitRequests = 0;
        CTolvenPDFRecDlgProjApp app(guard, services());
        ASSERT_TRUE(app.InitInstance());
        tt::platform::Page *page = app.startPage();
        if (fromSavePage) {
            app.startPage()
                ->control<QLineEdit>(CTolvenPDFRecDlgProjDlg::kPathEdit)
                ->setText(tt::platform::textFromPath(files / "a.pdf"));
            app.startPage()->next();
            // The extraction run has to end before the page can be left for the next one. The
            // boxes are cleared after that, so a message of the run is not taken for one of the
            // Close.
            ASSERT_TRUE(
                tt::test::waitUntil([] { return tt::extraction::WorkerSequence::active() == 0; }));
            boxes.clear();
            app.startPage()->extractionPage()->next();
            page = savePageOf(app.startPage()->extractionPage());
        }
        // Filled only now because InitInstance empties the folder.
        const fs::path folder = fillWorkingFolder();

        // No goes through the Close button and Yes through the caption's button, so one round
        // covers both ways to the question. After No the scratch file, the page and the counters
        // must be as they were.
        boxes.queueNo();
        QTest::mouseClick(page->control(tt::platform::Page::kCloseButton), Qt::LeftButton);
        EXPECT_EQ(boxes.lastText(), "Do you want to close the application?");
        EXPECT_TRUE(fs::exists(folder / "tmp.png"));
        EXPECT_TRUE(opener.opened.isEmpty());
        EXPECT_EQ(quitRequests, 0);
        EXPECT_TRUE(page->isVisible());

        boxes.queueYes();
        QTest::mouseClick(page->control(tt::platform::Page::kCaptionCloseButton), Qt::LeftButton);
        EXPECT_TRUE(removedWhileGuarded(folder));
        EXPECT_EQ(opener.opened, QList<QUrl>{*productUrl});
        EXPECT_EQ(quitRequests, 1);
        app.ExitInstance();
    }
}

// A run stopped just before the Close may still be finishing when the event loop ends: the
// application waits for it and leaves no working folder behind, whatever the run wrote last.
TEST_F(ApplicationTest, TheEndWaitsForAStoppedRunStillFinishing) {
    const tt::platform::SingleInstanceGuard guard(guardName("late-run"));
    CTolvenPDFRecDlgProjApp app(guard, services());
    ASSERT_TRUE(app.InitInstance());
    const fs::path folder = tt::platform::WorkingFolder::working_folder_path();
    std::atomic<bool> finished = false;
    // The run writes its last page only once the application has begun to end (its start page
    // goes first), so it is still going when the end waits for it.
    std::atomic<bool> ending = false;
    // The start page's destruction lets the run go on, so this test also fixes the order of the
    // end: the pages go first, and the wait for the runs comes after.
    QObject::connect(app.startPage(), &QObject::destroyed, [&ending] {
        ending = true;
        ending.notify_all();
    });
    tt::extraction::WorkerSequence::start([&finished, &ending] {
        // wait(false) returns at once if the value is already true, so a notification sent before
        // the run gets here is not missed.
        ending.wait(false);
        tt::test::writeFile(tt::platform::WorkingFolder::working_folder_path() / "tmp.png",
                            "the last page");
        finished = true;
    });
    boxes.queueYes();
    app.startPage()->closeCommand();
    EXPECT_EQ(quitRequests, 1);

    app.ExitInstance();
    // No wait stands between ExitInstance and this check, so a true value means that ExitInstance
    // itself waited.
    EXPECT_TRUE(finished);
    EXPECT_EQ(tt::extraction::WorkerSequence::active(), 0);
    // The run wrote tmp.png during the end, so the folder must be emptied after the wait, not only
    // when Close is confirmed.
    EXPECT_TRUE(removedWhileGuarded(folder));
}

// A run that a stop cannot reach (blocked in a read, say) does not keep the program alive, nor
// is anything it uses torn down under it: after the wait the process is ended as it stands.
TEST_F(ApplicationTest, ARunStuckPastTheWaitEndsTheProcessWithoutTearingDown) {
    const tt::platform::SingleInstanceGuard guard(guardName("stuck-run"));
    CTolvenPDFRecDlgProjApp::Services stuck = services();
    // A short wait keeps the test quick, and the counter takes the place of ending the process,
    // which would end the test program too.
    stuck.workerGrace = std::chrono::milliseconds(100);
    int abandoned = 0;
    stuck.abandon = [&abandoned] { ++abandoned; };
    CTolvenPDFRecDlgProjApp app(guard, stuck);
    ASSERT_TRUE(app.InitInstance());
    std::promise<void> release;
    // share() makes the future copyable, so the lambda that holds it can be copied as well.
    tt::extraction::WorkerSequence::start(
        [blocked = release.get_future().share()] { blocked.wait(); });
    const fs::path folder = fillWorkingFolder();
    boxes.queueYes();
    app.startPage()->closeCommand();

    app.ExitInstance();
    // The run is still blocked here: the end gave up on it once, and the working folder was
    // emptied all the same.
    EXPECT_EQ(abandoned, 1);
    EXPECT_TRUE(removedWhileGuarded(folder));

    // The run must be let go and waited for, or it would still count as active in later tests that
    // wait for the count to reach 0.
    release.set_value();
    EXPECT_TRUE(tt::extraction::WorkerSequence::wait_for_all(std::chrono::seconds(20)));
}

TEST_F(ApplicationTest, TheApplicationClosesWhenTheBrowserCannotBeStarted) {
    const tt::platform::SingleInstanceGuard guard(guardName("browser"));
    // The opener now reports failure. The one box counted below is the question itself, so the
    // failure adds no message and does not hold up the quit.
    opener.answer = false;
    CTolvenPDFRecDlgProjApp app(guard, services());
    ASSERT_TRUE(app.InitInstance());
    boxes.queueYes();
    app.startPage()->closeCommand();
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(boxes.count(), 1);
}

// A build without a product page (the default) opens nothing on Close.
TEST_F(ApplicationTest, WithoutAProductPageCloseOpensNothing) {
    const tt::platform::SingleInstanceGuard guard(guardName("no-page"));
    // The optional still holds a value, but an empty QUrl, so the check must look at the address
    // and not only at whether one is set.
    productUrl = QUrl();
    CTolvenPDFRecDlgProjApp app(guard, services());
    ASSERT_TRUE(app.InitInstance());
    const fs::path folder = fillWorkingFolder();
    boxes.queueYes();
    app.startPage()->closeCommand();
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(removedWhileGuarded(folder));
    app.ExitInstance();
}

// An installed copy keeps the help under share/doc beside bin/; a build tree's copy beside the
// executable wins when both exist.
TEST_F(ApplicationTest, HelpIsFoundInTheInstalledHelpFolder) {
    tt::test::TempDir prefix{"tt-prefix"};
    const fs::path bin = prefix.path() / "bin";
    fs::create_directories(bin);
    const fs::path installed =
        prefix.path() / "share/doc/pdf-image-extractor/TolvenTools PDF Image Extractor.chm";
    fs::create_directories(installed.parent_path());
    tt::test::writeFile(installed, "ITSF");
    const tt::platform::SingleInstanceGuard guard(guardName("installed-help"));
    // The fields left out of this list, the product page among them, keep their defaults. With bin
    // as the executable's folder, the installed help is found through its parent.
    CTolvenPDFRecDlgProjApp app(guard, {&boxes, &opener, bin, [this] { ++quitRequests; }});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.helpFilePath(), installed);
    app.show_help();
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(opener.opened,
              QList<QUrl>{QUrl::fromLocalFile(tt::platform::textFromPath(installed))});

    // Written while the application runs: the path is looked up again at each call, so the new
    // copy beside the executable wins at once.
    tt::test::writeFile(bin / "TolvenTools PDF Image Extractor.chm", "ITSF");
    EXPECT_EQ(app.helpFilePath(), bin / "TolvenTools PDF Image Extractor.chm");
    app.ExitInstance();
}

// Once a confirmed Close is ending the application, a close request to a page (as Qt sends
// to every window when the application quits) lets the window go without a second question.
TEST_F(ApplicationTest, AfterAConfirmedClosePagesCloseWithoutAskingAgain) {
    const tt::platform::SingleInstanceGuard guard(guardName("closing"));
    CTolvenPDFRecDlgProjApp app(guard, services());
    ASSERT_TRUE(app.InitInstance());
    // close() returns false when the window refuses to go. That happens after No, and also after
    // the first Yes, which only marks the application as closing; the third call finds the mark
    // and goes through, with the count of boxes still at 2.
    boxes.queueNo();
    EXPECT_FALSE(app.startPage()->close());
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_FALSE(app.isClosing());

    boxes.queueYes();
    EXPECT_FALSE(app.startPage()->close());
    EXPECT_EQ(boxes.count(), 2);
    EXPECT_TRUE(app.isClosing());
    EXPECT_TRUE(app.startPage()->close());
    EXPECT_EQ(boxes.count(), 2);
    app.ExitInstance();
}

// Help opens the compiled file when the desktop has a viewer for it, otherwise the same
// pages as HTML; only when neither is there does it say so.
TEST_F(ApplicationTest, HelpOpensTheCompiledFileOrTheHtmlPagesOrSaysTheyAreMissing) {
    const tt::platform::SingleInstanceGuard guard(guardName("help"));
    const fs::path chm = executableFolder / "TolvenTools PDF Image Extractor.chm";
    const fs::path html = executableFolder / "help" / "index.html";
    enum class Opens { Chm, Html, Message };
    struct Case {
        const char *name;
        bool chm;
        bool html;
        QStringList viewerTypes;
        Opens opens;
    };
    // The compiled file opens if a viewer handles either of its two types, or if there are no HTML
    // pages to fall back on, even without a viewer. A viewer without the compiled file changes
    // nothing: the pages open.
    const Case cases[] = {
        {"nothing there", false, false, {}, Opens::Message},
        {"both, no viewer", true, true, {}, Opens::Html},
        {"both, viewer", true, true, {"application/vnd.ms-htmlhelp"}, Opens::Chm},
        {"both, viewer under the other type", true, true, {"application/x-chm"}, Opens::Chm},
        {"only the compiled file", true, false, {}, Opens::Chm},
        {"only the pages", false, true, {"application/x-chm"}, Opens::Html},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty folder, so that files of the case before cannot decide
        // this one.
        fs::remove_all(executableFolder.path());
        fs::create_directories(executableFolder.path());
        if (c.chm)
            tt::test::writeFile(chm, "ITSF");
        if (c.html) {
            fs::create_directories(html.parent_path());
            tt::test::writeFile(html, "<html></html>");
        }
        opener.opened.clear();
        opener.handledTypes = c.viewerTypes;
        boxes.clear();
        CTolvenPDFRecDlgProjApp app(guard, services());
        ASSERT_TRUE(app.InitInstance());
        // Both paths are given whether or not the files exist, as the first case shows.
        EXPECT_EQ(app.helpFilePath(), chm);
        EXPECT_EQ(app.htmlHelpPath(), html);
        app.startPage()->helpCommand(tt::platform::Page::kHelpCommand);
        if (c.opens == Opens::Message) {
            EXPECT_EQ(boxes.texts(), QStringList{kHelpMissing});
            EXPECT_FALSE(boxes.shown().front().hadOwner);
            EXPECT_TRUE(opener.opened.isEmpty());
        } else {
            EXPECT_EQ(boxes.count(), 0);
            const fs::path expected = c.opens == Opens::Chm ? chm : html;
            EXPECT_EQ(opener.opened,
                      QList<QUrl>{QUrl::fromLocalFile(tt::platform::textFromPath(expected))});
        }
        EXPECT_TRUE(app.startPage()->isVisible());
        app.ExitInstance();
    }
}

TEST_F(ApplicationTest, TheAboutBoxClosesOnlyByOkOrACloseRequest) {
    const tt::platform::SingleInstanceGuard guard(guardName("about"));
    CTolvenPDFRecDlgProjApp app(guard, services());
    ASSERT_TRUE(app.InitInstance());
    for (bool byOk : {true, false}) {
        SCOPED_TRACE(byOk ? "OK" : "close request");
        bool checked = false;
        // Neither Accepted (1) nor Rejected (0), so a box that never reports its end fails the
        // check below.
        int result = -1;
        // Set up before the command, because helpCommand does not return while the box is open;
        // these checks run during that call. A failed ASSERT in here leaves only the lambda, which
        // is why checked is tested afterwards.
        tt::test::whenModalShown([&](QWidget *widget) {
            auto *about = qobject_cast<tt::app::CTolvenAboutDlg *>(widget);
            ASSERT_NE(about, nullptr);
            EXPECT_EQ(about->templateNumber(), 100);
            EXPECT_EQ(about->size(), QSize(308, 202));
            EXPECT_EQ(about->parentWidget(), nullptr);
            auto *ok = about->control<QPushButton>(tt::app::CTolvenAboutDlg::kOkButton);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), "OK");
            EXPECT_EQ(ok->toolTip(), "OK");
            EXPECT_EQ(ok->geometry(), QRect(110, 159, 75, 23));
            about->activateWindow();
            ok->setFocus();
            // A plain QDialog would close on these keys: Return and Enter press its default button
            // and Escape rejects it. The box must stay open even with the focus on OK.
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                QTest::keyClick(ok, key);
            EXPECT_TRUE(about->isVisible());
            checked = true;
            // Connected only after the keys, so the code recorded comes from the click or the
            // close request.
            QObject::connect(about, &QDialog::finished, [&](int code) { result = code; });
            if (byOk)
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                about->close();
        });
        app.startPage()->helpCommand(tt::platform::Page::kAboutCommand);
        EXPECT_TRUE(checked);
        EXPECT_EQ(result, byOk ? QDialog::Accepted : QDialog::Rejected);
    }
    app.ExitInstance();
}

} // namespace
