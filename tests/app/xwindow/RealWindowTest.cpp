// The real program on a real X server (Xvfb), with a window manager (openbox) and without one,
// driven from outside with xdotool as a user drives it: closing, quitting and where the first
// page is placed. Everything a test starts is ended by the test, and every wait is bounded.
#include "BuildConfig.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"
#include "support/hostile/SlowPages.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const QString kTitle = "TolvenTools PDF Image Extractor v" TT_VERSION;
const QString kCloseQuestion = "Do you want to close the application?";

// Where the start page's Close button lies, as fractions of the page: its template is
// 430 x 270 dialog units, the button {370, 248, 55, 18}.
constexpr double kCloseX = (370 + 55 / 2.0) / 430;
constexpr double kCloseY = (248 + 18 / 2.0) / 270;

// Places on the pages, in dialog units: the start page's path box {26, 114, 346, 16} and its
// choice of many files {21, 164, 91, 10}; Next on every page {309, 248, 55, 18} (Save on the
// save page); Back on the file list page {249, 249, 55, 18}; its list {7, 69, 415, 148}; the
// save page's destination box {18, 96, 359, 16}.
constexpr double kPathX = 100, kPathY = 122;
constexpr double kManyX = 60, kManyY = 169;
constexpr double kNextX = 336, kNextY = 257;
constexpr double kBackX = 276, kBackY = 258;
constexpr double kListX = 200, kListY = 140;
constexpr double kDestinationX = 100, kDestinationY = 104;
constexpr double kHomeX = 92, kHomeY = 257;

// A page that draws one image: two pictures to save.
void writeOnePicturePdf(const fs::path &pdf) {
    tt::test::PdfBuilder builder;
    const int image = builder.addRgbImage(8, 8, tt::test::PdfBuilder::gradient(8, 8, 3));
    builder.addPage(tt::test::PdfBuilder::drawImage("Im1", 10, 10, 100, 100),
                    {.xobjects = {{"Im1", image}}});
    builder.write(pdf);
}

bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

void endProcess(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The X server, one for the whole suite.
class XServer {
public:
    // Starts Xvfb on a free display number of its own choosing; empty on failure.
    static std::unique_ptr<XServer> start(QString &why) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) {
            why = "Xvfb is not installed (Debian package xvfb)";
            return nullptr;
        }
        auto server = std::unique_ptr<XServer>(new XServer);
        server->m_process.setProgram(xvfb);
        // -displayfd: the server picks a free number and writes it once it accepts clients.
        server->m_process.setArguments(
            {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        server->m_process.setStandardErrorFile(QProcess::nullDevice());
        server->m_process.start();
        if (!server->m_process.waitForStarted(5000)) {
            why = "Xvfb did not start";
            return nullptr;
        }
        QByteArray number;
        waitFor(
            [&] {
                server->m_process.waitForReadyRead(100);
                number += server->m_process.readAllStandardOutput();
                return number.contains('\n');
            },
            10s);
        bool ok = false;
        number.trimmed().toInt(&ok);
        if (!ok) {
            why = "Xvfb gave no display number";
            return nullptr;
        }
        server->m_display = ":" + QString::fromLatin1(number.trimmed());
        return server;
    }
    ~XServer() { endProcess(m_process); }

    const QString &display() const { return m_display; }

private:
    XServer() = default;
    QProcess m_process;
    QString m_display;
};

class RealWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString why;
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            s_skipReason = "xdotool is not installed (Debian package xdotool)";
        else if (!(s_server = XServer::start(why)))
            s_skipReason = why;
        // The program allows one running copy per machine, through a name in the network
        // namespace: a network namespace of its own keeps a copy the user (or another test
        // run) has open from refusing the one under test. Where that is not allowed, the
        // program runs as it is.
        QProcess probe;
        probe.start("unshare", {"--user", "--map-root-user", "--net", "true"});
        s_ownNamespace = probe.waitForFinished(5000) &&
                         probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (!s_skipReason.isEmpty())
            GTEST_SKIP() << "no real window test: " << s_skipReason.toStdString();
        // A server that has gone (ended from outside) is started again.
        if (!serverAnswers()) {
            QString why;
            s_server.reset();
            s_server = XServer::start(why);
            ASSERT_TRUE(s_server && serverAnswers()) << "Xvfb: " << why.toStdString();
        }
        fs::permissions(temp.path(), fs::perms::owner_all);
        fs::create_directories(temp / "bin");
        ::mkdir((temp / "runtime").c_str(), 0700);
        // The desktop's openers, standing in for the browser and the help viewer: they
        // record what they were asked to open.
        for (const char *tool : {"xdg-open", "xdg-mime"}) {
            const fs::path script = temp / "bin" / tool;
            tt::test::writeFile(script, "#!/bin/sh\necho \"$0 $*\" >> '" +
                                            (temp / "opened").string() + "'\n");
            ::chmod(script.c_str(), 0755);
        }
    }
    void TearDown() override {
        endProcess(program);
        endProcess(windowManager);
        if (HasFailure()) {
            for (const char *name : {"terminal", "wizard.log"})
                if (fs::exists(temp / name))
                    std::cout << name << ":\n" << tt::test::readFile(temp / name) << "\n";
        }
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", s_server->display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("TMPDIR", QString::fromStdString(temp.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((temp / "runtime").string()));
        env.remove("WAYLAND_DISPLAY");
        env.insert("PATH", QString::fromStdString((temp / "bin").string()) + ":" +
                               env.value("PATH", "/usr/bin:/bin"));
        env.insert("PDF_IMAGE_EXTRACTOR_LOG",
                   QString::fromStdString((temp / "wizard.log").string()));
        // Leak reports of a sanitizer build would change the exit status that is under test.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        return env;
    }

    bool serverAnswers() const {
        if (!s_server)
            return false;
        QProcess info;
        info.setProcessEnvironment(environment());
        info.start("xprop", {"-root", "_NET_SUPPORTED"});
        return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit &&
               info.exitCode() == 0;
    }

    // xdotool with these arguments; its output, or nullopt when it failed or hung.
    std::optional<QString> xdotool(const QStringList &arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start("xdotool", arguments);
        if (!tool.waitForFinished(5000)) {
            endProcess(tool);
            return std::nullopt;
        }
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    bool startWindowManager() {
        if (QStandardPaths::findExecutable("openbox").isEmpty())
            return false;
        // Now and then a manager started on a fresh server runs without ever taking over the
        // screen; another one started in its place does.
        for (int attempt = 0; attempt < 3; ++attempt) {
            windowManager.setProcessEnvironment(environment());
            windowManager.setStandardOutputFile(QProcess::nullDevice());
            windowManager.setStandardErrorFile(QProcess::nullDevice());
            windowManager.start("openbox", {"--sm-disable"});
            if (!windowManager.waitForStarted(5000))
                return false;
            // The manager is up once it names itself on the root window.
            if (waitFor(
                    [&] {
                        QProcess prop;
                        prop.setProcessEnvironment(environment());
                        prop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                        return prop.waitForFinished(2000) &&
                               prop.readAllStandardOutput().contains("window id");
                    },
                    10s))
                return true;
            endProcess(windowManager);
        }
        return false;
    }

    // For the half of a test with a window manager: whether one is running now. When openbox
    // is missing or does not start, that half is skipped and says so.
    bool managerReady(bool withManager) {
        if (!withManager || startWindowManager())
            return true;
        std::cout << "openbox is not installed or did not start: that half is skipped\n";
        return false;
    }

    // Starts the program and returns its start page's window, or 0.
    qulonglong startProgram(const QProcessEnvironment &extra = {}) {
        // On a machine loaded by other work the first window has been seen to stay away now
        // and then; the program is then started once more before the test gives up.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (const qulonglong window = startProgramOnce(extra))
                return window;
            endProcess(program);
        }
        return 0;
    }

    qulonglong startProgramOnce(const QProcessEnvironment &extra) {
        QProcessEnvironment env = environment();
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QString::fromStdString((temp / "terminal").string()));
        program.setStandardErrorFile(QString::fromStdString((temp / "terminal").string()),
                                     QIODevice::Append);
        if (s_ownNamespace)
            program.start("unshare", {"--user", "--map-root-user", "--net", "--", TT_PROGRAM});
        else
            program.start(TT_PROGRAM, {});
        if (!program.waitForStarted(5000))
            return 0;
        qulonglong window = 0;
        waitFor(
            [&] {
                const auto found = programWindows();
                if (found.size() == 1)
                    window = found.front();
                return window != 0 || program.state() == QProcess::NotRunning;
            },
            20s);
        if (window == 0)
            std::cout << "no start page; the program is "
                      << (program.state() == QProcess::NotRunning
                              ? "gone with status " + std::to_string(program.exitCode())
                              : std::string("still running"))
                      << "; the X server " << (serverAnswers() ? "answers" : "does not answer")
                      << "\n";
        return window;
    }

    // The program's visible windows, oldest first; tooltips left out.
    std::vector<qulonglong> programWindows() const {
        std::vector<qulonglong> windows;
        const auto found = xdotool({"search", "--onlyvisible", "--pid",
                                    QString::number(program.processId()), "--name", kTitle});
        if (!found)
            return windows;
        for (const QString &line : found->split('\n', Qt::SkipEmptyParts)) {
            const qulonglong window = line.toULongLong();
            if (geometry(window).height() > 60)
                windows.push_back(window);
        }
        return windows;
    }

    QRect geometry(qulonglong window) const {
        const auto shell = xdotool({"getwindowgeometry", "--shell", QString::number(window)});
        QRect rect;
        if (!shell)
            return rect;
        for (const QString &line : shell->split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X="))
                rect.moveLeft(value.toInt());
            else if (line.startsWith("Y="))
                rect.moveTop(value.toInt());
            else if (line.startsWith("WIDTH="))
                rect.setWidth(value.toInt());
            else if (line.startsWith("HEIGHT="))
                rect.setHeight(value.toInt());
        }
        return rect;
    }

    // The screen point of a place on a page, given in the pages' dialog units (430 x 270).
    QStringList pointOn(qulonglong page, double x, double y) const {
        const QRect rect = geometry(page);
        return {QString::number(rect.x() + static_cast<int>(rect.width() * x / 430)),
                QString::number(rect.y() + static_cast<int>(rect.height() * y / 270))};
    }

    bool clickOn(qulonglong page, double x, double y) {
        const bool clicked = xdotool(QStringList{"mousemove", "--sync"} + pointOn(page, x, y) +
                                     QStringList{"click", "1"})
                                 .has_value();
        xdotool({"mousemove", "1279", "1023"});
        return clicked;
    }

    // Drags the paths from a window of their own, as from a file manager, and drops them on
    // the page at a place given in dialog units.
    bool drop(const std::vector<fs::path> &paths, qulonglong page, double x, double y) {
        QProcess source;
        source.setProcessEnvironment(environment());
        source.setStandardErrorFile(QProcess::nullDevice());
        QStringList arguments;
        for (const fs::path &path : paths)
            arguments << QString::fromStdString(path.string());
        source.start(TT_DRAG_SOURCE, arguments);
        if (!source.waitForStarted(5000))
            return false;
        QRect from;
        waitFor(
            [&] {
                const auto found =
                    xdotool({"search", "--onlyvisible", "--pid",
                             QString::number(source.processId()), "--name", "drag source"});
                if (found && !found->isEmpty())
                    from = geometry(found->section('\n', 0, 0).toULongLong());
                return !from.isEmpty();
            },
            10s);
        bool dropped = false;
        if (!from.isEmpty()) {
            const QStringList to = pointOn(page, x, y);
            const QPoint start = from.center();
            const QPoint end(to[0].toInt(), to[1].toInt());
            dropped = xdotool({"mousemove", "--sync", QString::number(start.x()),
                               QString::number(start.y()), "mousedown", "1"})
                          .has_value();
            // The drag protocol follows the pointer through the windows it crosses.
            for (int step = 1; dropped && step <= 10; ++step) {
                const QPoint at = start + (end - start) * step / 10;
                dropped = xdotool({"mousemove", "--sync", QString::number(at.x()),
                                   QString::number(at.y())})
                              .has_value();
                QThread::msleep(60);
            }
            QThread::msleep(200);
            dropped = xdotool({"mouseup", "1"}).has_value() && dropped;
            xdotool({"mousemove", "1279", "1023"});
        }
        // The source ends once the drop has been taken.
        QThread::msleep(500);
        endProcess(source);
        return dropped;
    }

    // Waits until one page of the program shows and it is not `old`; returns it, or 0.
    qulonglong nextPage(qulonglong old, std::chrono::milliseconds timeout = 20s) {
        qulonglong page = 0;
        waitFor(
            [&] {
                const auto windows = programWindows();
                page = windows.size() == 1 && windows.front() != old ? windows.front() : 0;
                return page != 0;
            },
            timeout);
        return page;
    }

    // Clicks the page's Close until the question comes: on a loaded machine the first click
    // may reach a page not yet ready for it, and a later one is blocked by the question.
    bool clickClose(qulonglong page) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QRect rect = geometry(page);
            if (rect.isEmpty())
                return false;
            const int x = rect.x() + static_cast<int>(rect.width() * kCloseX);
            const int y = rect.y() + static_cast<int>(rect.height() * kCloseY);
            if (!xdotool(
                    {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"}))
                return false;
            // Away from the button, so that no tooltip window comes up to be taken for the box.
            xdotool({"mousemove", "1279", "1023"});
            if (waitFor([&] { return programWindows().size() > 1; }, 4s))
                return true;
        }
        return false;
    }

    // Waits for the close question (a second window of the program) and answers it with a
    // key: Return takes the default button (Yes), Escape the escape button (No).
    bool answerQuestion(qulonglong page, const QString &key) {
        qulonglong box = 0;
        waitFor(
            [&] {
                for (qulonglong window : programWindows())
                    if (window != page)
                        box = window;
                return box != 0;
            },
            10s);
        if (box == 0)
            return false;
        // A key that reaches the page instead (focus still moving) is ignored there, so the
        // box is focused and the key pressed again until the box has gone.
        const auto boxGone = [&] {
            const auto windows = programWindows();
            return std::find(windows.begin(), windows.end(), box) == windows.end();
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool({"windowfocus", "--sync", QString::number(box)});
            if (!xdotool({"key", "--clearmodifiers", key}))
                return false;
            if (waitFor(boxGone, 3s))
                return true;
        }
        return false;
    }

    // What a run leaves in the working folder.
    fs::path fillWorkingFolder() {
        const fs::path folder = temp / "OrluPDFExt2";
        ::mkdir(folder.c_str(), 0700);
        tt::test::writeFile(folder / "tmp.png", "scratch");
        return folder;
    }

    bool endsWithStatusZero(std::chrono::milliseconds within) {
        // waitForFinished() says false for a process that has already ended.
        if (program.state() != QProcess::NotRunning &&
            !program.waitForFinished(static_cast<int>(within.count()))) {
            std::cout << "the program is still running; its windows: " << programWindows().size()
                      << "\n";
            return false;
        }
        if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            std::cout << "the program ended "
                      << (program.exitStatus() == QProcess::NormalExit ? "with status "
                                                                       : "by signal ")
                      << program.exitCode() << "\n";
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

    // Nothing the program was not asked for: no browser on Close without a product page.
    void expectNothingOpened() {
        if (std::string(TT_PRODUCT_URL).empty()) {
            EXPECT_FALSE(fs::exists(temp / "opened")) << tt::test::readFile(temp / "opened");
        }
    }

    static inline std::unique_ptr<XServer> s_server;
    static inline QString s_skipReason;
    static inline bool s_ownNamespace = false;
    tt::test::TempDir temp{"tt-xwindow"};
    QProcess windowManager;
    QProcess program;
};

// Close, No: the program goes on, its working folder kept. Close, Yes: it ends with status 0
// within seconds and the working folder is gone. With a window manager and without one.
TEST_F(RealWindowTest, CloseAnsweredNoGoesOnAndYesEndsTheProgram) {
    for (bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "with openbox" : "without a window manager");
        if (!managerReady(withManager))
            continue;
        const qulonglong page = startProgram();
        ASSERT_NE(page, 0u) << "the start page did not appear";
        const fs::path folder = fillWorkingFolder();

        ASSERT_TRUE(clickClose(page));
        ASSERT_TRUE(answerQuestion(page, "Escape"));
        EXPECT_FALSE(program.waitForFinished(1500));
        EXPECT_EQ(program.state(), QProcess::Running);
        EXPECT_TRUE(fs::exists(folder / "tmp.png"));
        ASSERT_TRUE(waitFor([&] { return programWindows().size() == 1; }, 5s));

        ASSERT_TRUE(clickClose(page));
        ASSERT_TRUE(answerQuestion(page, "Return"));
        EXPECT_TRUE(endsWithStatusZero(10s)) << "the program did not end after Yes";
        EXPECT_FALSE(fs::exists(folder));
        expectNothingOpened();
        endProcess(program);
    }
}

// Presses, releases and moves on an empty spot of a page under a window manager, sent in one
// go with no pause or with pauses of a few milliseconds: the page never keeps following the
// pointer once the button is up. A press, move and release sent at once may move the page by
// the move or not at all, but the later moves leave it where that left it.
TEST_F(RealWindowTest, AZeroDelayClickOnAnEmptySpotLeavesTheWindowWhereItIs) {
    if (!startWindowManager())
        GTEST_SKIP() << "openbox is not installed (Debian package openbox) or did not start";
    const qulonglong page = startProgram();
    ASSERT_NE(page, 0u) << "the start page did not appear";
    struct Case {
        const char *name;
        double x, y;       // the empty spot, in dialog units
        QStringList after; // what follows the first move to the spot
        QPoint dragged;    // how far the page may have moved, besides not at all
    };
    const Case cases[] = {
        {"press, release, jump away",
         255,
         165,
         {"mousedown", "1", "mouseup", "1", "mousemove_relative", "--", "-500", "-410"}},
        {"click, jump away", 200, 55, {"click", "1", "mousemove_relative", "--", "-300", "-40"}},
        {"press, release, small moves",
         255,
         165,
         {"mousedown", "1", "mouseup", "1", "mousemove_relative", "4", "3", "mousemove_relative",
          "20", "15"}},
        {"10 ms apart",
         200,
         55,
         {"mousedown", "1", "sleep", "0.01", "mouseup", "1", "sleep", "0.01", "mousemove_relative",
          "--", "-150", "-30"}},
        {"30 ms apart",
         255,
         165,
         {"mousedown", "1", "sleep", "0.03", "mouseup", "1", "sleep", "0.03", "mousemove_relative",
          "--", "-150", "-100"}},
        {"press, move, release at once",
         255,
         165,
         {"mousedown", "1", "mousemove_relative", "--", "-120", "-80", "mouseup", "1"},
         {-120, -80}},
    };
    // Two rounds: the old drag failed half the cases in every round.
    for (int round = 0; round < 2; ++round) {
        for (const Case &sequence : cases) {
            SCOPED_TRACE(QString("round %1: %2").arg(round).arg(sequence.name).toStdString());
            const QPoint before = geometry(page).topLeft();
            ASSERT_TRUE(xdotool(QStringList{"mousemove"} + pointOn(page, sequence.x, sequence.y) +
                                sequence.after));
            // Further moves, as a user's hand goes on after a click.
            ASSERT_TRUE(xdotool({"mousemove_relative", "40", "30", "sleep", "0.1",
                                 "mousemove_relative", "40", "30"}));
            std::this_thread::sleep_for(300ms);
            const QPoint settled = geometry(page).topLeft();
            ASSERT_TRUE(xdotool({"mousemove_relative", "--", "-60", "50", "sleep", "0.1",
                                 "mousemove_relative", "70", "-20"}));
            std::this_thread::sleep_for(300ms);
            const QPoint at = geometry(page).topLeft();
            EXPECT_EQ(at, settled) << "the page follows the pointer";
            if (at != before)
                EXPECT_EQ(at, before + sequence.dragged) << "the page moved";
            if (at != settled) {
                // The next click ends the manager's move, so the later cases start clean.
                xdotool({"click", "1"});
                std::this_thread::sleep_for(300ms);
            }
            // The page is put back where it was, for the next case's spot.
            xdotool({"windowmove", QString::number(page), QString::number(before.x()),
                     QString::number(before.y())});
            waitFor([&] { return geometry(page).topLeft() == before; }, 2s);
        }
    }
    xdotool({"mousemove", "1279", "1023"});
}

// A drag with the button held moves the page by the drag's amount, and once the button is up
// the page stays there.
TEST_F(RealWindowTest, AHeldButtonDragMovesTheWindowByTheDrag) {
    for (bool withManager : {true, false}) {
        SCOPED_TRACE(withManager ? "with openbox" : "without a window manager");
        if (!managerReady(withManager))
            continue;
        const qulonglong page = startProgram();
        ASSERT_NE(page, 0u) << "the start page did not appear";
        const QPoint before = geometry(page).topLeft();
        QStringList drag = QStringList{"mousemove"} + pointOn(page, 255, 165);
        drag << "mousedown"
             << "1";
        for (int step = 0; step < 6; ++step)
            drag << "sleep"
                 << "0.05"
                 << "mousemove_relative"
                 << "--"
                 << "-10"
                 << "7";
        drag << "sleep"
             << "0.2"
             << "mouseup"
             << "1";
        ASSERT_TRUE(xdotool(drag));
        const QPoint moved = before + QPoint(-60, 42);
        EXPECT_TRUE(waitFor([&] { return geometry(page).topLeft() == moved; }, 3s))
            << "the page is at " << geometry(page).x() << "," << geometry(page).y() << ", not at "
            << moved.x() << "," << moved.y();
        ASSERT_TRUE(xdotool(
            {"mousemove_relative", "50", "50", "sleep", "0.1", "mousemove_relative", "50", "50"}));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(geometry(page).topLeft(), moved) << "the page follows the pointer";
        xdotool({"mousemove", "1279", "1023"});
        endProcess(program);
        endProcess(windowManager);
    }
}

// The window manager's close, by its key (Alt+F4 in openbox) or asked for by another program
// (wmctrl), asks the same question once: No keeps the program, Yes ends it.
TEST_F(RealWindowTest, TheWindowManagersCloseAsksOnceAndEnds) {
    if (!startWindowManager())
        GTEST_SKIP() << "openbox is not installed (Debian package openbox) or did not start";
    const bool haveWmctrl = !QStandardPaths::findExecutable("wmctrl").isEmpty();
    for (const char *way : {"Alt+F4", "wmctrl"}) {
        SCOPED_TRACE(way);
        const bool byKey = std::string(way) == "Alt+F4";
        if (!byKey && !haveWmctrl) {
            std::cout << "wmctrl is not installed: that way is skipped\n";
            continue;
        }
        const qulonglong page = startProgram();
        ASSERT_NE(page, 0u) << "the start page did not appear";
        const fs::path folder = fillWorkingFolder();
        // A key the manager has not grabbed yet goes to the page, which ignores it; so the key
        // is pressed again until the question comes.
        const auto close = [&] {
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (byKey) {
                    xdotool({"windowactivate", "--sync", QString::number(page)});
                    xdotool({"key", "--clearmodifiers", "alt+F4"});
                } else {
                    QProcess wmctrl;
                    wmctrl.setProcessEnvironment(environment());
                    wmctrl.start("wmctrl", {"-i", "-c", QString::number(page)});
                    wmctrl.waitForFinished(5000);
                }
                if (waitFor([&] { return programWindows().size() > 1; }, 3s))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(close()) << "no question came";
        ASSERT_TRUE(answerQuestion(page, "Escape"));
        EXPECT_FALSE(program.waitForFinished(1500));
        ASSERT_TRUE(waitFor([&] { return programWindows().size() == 1; }, 5s));
        EXPECT_TRUE(fs::exists(folder / "tmp.png"));

        ASSERT_TRUE(close()) << "no question came";
        ASSERT_TRUE(answerQuestion(page, "Return"));
        EXPECT_TRUE(endsWithStatusZero(10s)) << "the program did not end after Yes";
        EXPECT_FALSE(fs::exists(folder));
        expectNothingOpened();
        endProcess(program);
    }
}

// A PDF dropped on the start page fills its path: Next then opens the extraction page rather
// than asking for a file. With a window manager and without one.
TEST_F(RealWindowTest, APdfDroppedOnTheStartPageIsTheFileToOpen) {
    const fs::path pdf = temp / "dropped.pdf";
    writeOnePicturePdf(pdf);
    for (bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "with openbox" : "without a window manager");
        if (!managerReady(withManager))
            continue;
        const qulonglong start = startProgram();
        ASSERT_NE(start, 0u) << "the start page did not appear";
        ASSERT_TRUE(drop({pdf}, start, kPathX, kPathY));
        ASSERT_TRUE(clickOn(start, kNextX, kNextY));
        const qulonglong page = nextPage(start);
        ASSERT_NE(page, 0u) << "no extraction page took the start page's place";
        // While the page's run goes, Close is refused with a notice; it is asked again until
        // the question comes and Yes ends the program.
        ASSERT_TRUE(waitFor(
            [&] {
                if (!clickClose(page) || !answerQuestion(page, "Return"))
                    return false;
                return program.waitForFinished(3000);
            },
            40s));
        EXPECT_TRUE(endsWithStatusZero(1s));
        endProcess(program);
        endProcess(windowManager);
    }
}

// The road of many files, as a user walks it: the page moved, many files chosen, Back and Next
// again (each page where the user left the window), a folder dropped on the list, then the
// pictures saved into a folder the program offers to create. With a window manager and
// without one.
TEST_F(RealWindowTest, TheRoadOfManyFilesFromADroppedFolderToSavedPictures) {
    const fs::path folder = temp / "pdfs";
    fs::create_directories(folder / "inner");
    for (const fs::path &pdf : {folder / "one.pdf", folder / "inner" / "two.pdf"})
        writeOnePicturePdf(pdf);
    for (bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "with openbox" : "without a window manager");
        if (!managerReady(withManager))
            continue;
        const fs::path destination = temp / (withManager ? "saved-wm" : "saved");
        qulonglong page = startProgram();
        ASSERT_NE(page, 0u) << "the start page did not appear";
        ASSERT_TRUE(xdotool({"windowmove", "--sync", QString::number(page), "40", "60"}));
        waitFor([&] { return geometry(page).topLeft() != QPoint(0, 0); }, 2s);
        const QPoint moved = geometry(page).topLeft();

        ASSERT_TRUE(clickOn(page, kManyX, kManyY));
        ASSERT_TRUE(clickOn(page, kNextX, kNextY));
        page = nextPage(page);
        ASSERT_NE(page, 0u) << "no file list page";
        EXPECT_EQ(geometry(page).topLeft(), moved);
        ASSERT_TRUE(clickOn(page, kBackX, kBackY));
        page = nextPage(page);
        ASSERT_NE(page, 0u) << "Back showed no start page";
        EXPECT_EQ(geometry(page).topLeft(), moved);
        ASSERT_TRUE(clickOn(page, kNextX, kNextY));
        page = nextPage(page);
        ASSERT_NE(page, 0u) << "no file list page";

        ASSERT_TRUE(drop({folder}, page, kListX, kListY));
        // Next while the dropped folder is still searched, or with an empty list, keeps the
        // page and says why in a notice: it is answered and Next taken again.
        const qulonglong list = page;
        ASSERT_TRUE(waitFor(
            [&] {
                if (!clickOn(list, kNextX, kNextY + 1))
                    return false;
                page = nextPage(list, 3s);
                if (page == 0 && programWindows().size() > 1)
                    answerQuestion(list, "Return");
                return page != 0;
            },
            30s))
            << "no save page: the dropped folder gave no files";
        EXPECT_EQ(geometry(page).topLeft(), moved);

        ASSERT_TRUE(clickOn(page, kDestinationX, kDestinationY));
        ASSERT_TRUE(
            xdotool({"type", "--delay", "2", QString::fromStdString(destination.string())}));
        ASSERT_TRUE(clickOn(page, kNextX, kNextY));
        // "... does not exist. Do you want to create it?", then the summary of the run.
        ASSERT_TRUE(answerQuestion(page, "Return")) << "no offer to create the folder";
        ASSERT_TRUE(answerQuestion(page, "Escape")) << "no summary at the end of the save";
        std::vector<std::string> saved;
        for (const auto &entry : fs::recursive_directory_iterator(destination))
            if (entry.is_regular_file())
                saved.push_back(entry.path().filename().string());
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, (std::vector<std::string>{"one-image-0003.png", "one-page-001.png",
                                                   "two-image-0003.png", "two-page-001.png"}));

        ASSERT_TRUE(clickClose(page));
        ASSERT_TRUE(answerQuestion(page, "Return"));
        EXPECT_TRUE(endsWithStatusZero(10s));
        endProcess(program);
        endProcess(windowManager);
    }
}

// Home right after a confirmed Stop during a save, with openbox: the save run is inside a page
// that draws for hours, and Home comes in the same breath as the Yes to the Stop. The save page
// stays the page shown until the run's end has been told on it; only then does Home lead to
// the start page.
TEST_F(RealWindowTest, HomeRightAfterAStopDuringASaveWaitsForTheRunsEnd) {
    const fs::path pdf = temp / "slow.pdf";
    tt::test::SlowPages::write(tt::test::SlowPages::Family::NestedForms, pdf);
    const fs::path destination = temp / "saved";
    fs::create_directories(destination);
    if (!managerReady(true))
        GTEST_SKIP() << "openbox is not installed or did not start";
    const qulonglong start = startProgram();
    ASSERT_NE(start, 0u) << "the start page did not appear";
    ASSERT_TRUE(drop({pdf}, start, kPathX, kPathY));
    ASSERT_TRUE(clickOn(start, kNextX, kNextY));
    qulonglong page = nextPage(start);
    ASSERT_NE(page, 0u) << "no extraction page";
    // The extraction page's run is drawing the page too: stopped, it says so; then Next.
    QThread::msleep(500);
    ASSERT_TRUE(clickOn(page, kNextX, kNextY));
    ASSERT_TRUE(answerQuestion(page, "Return")) << "no Stop question on the extraction page";
    ASSERT_TRUE(answerQuestion(page, "Return")) << "no word of the stopped extraction";
    ASSERT_TRUE(clickOn(page, kNextX, kNextY));
    const qulonglong extraction = page;
    page = nextPage(extraction);
    ASSERT_NE(page, 0u) << "no save page";

    ASSERT_TRUE(clickOn(page, kDestinationX, kDestinationY));
    ASSERT_TRUE(xdotool({"type", "--delay", "2", QString::fromStdString(destination.string())}));
    ASSERT_TRUE(clickOn(page, kNextX, kNextY));
    QThread::msleep(800);
    ASSERT_TRUE(clickOn(page, kNextX, kNextY)) << "Stop";
    qulonglong box = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            for (qulonglong window : programWindows())
                if (window != page)
                    box = window;
            return box != 0;
        },
        10s))
        << "no Stop question on the save page";
    // Yes, and Home at once.
    ASSERT_TRUE(xdotool(QStringList{"windowfocus", "--sync", QString::number(box), "key",
                                    "--clearmodifiers", "Return", "mousemove"} +
                        pointOn(page, kHomeX, kHomeY) + QStringList{"click", "1"}));
    xdotool({"mousemove", "1279", "1023"});

    // Whatever comes now (Home's "Please wait...", the run's end) comes over the save page;
    // the start page does not come back while the run ends.
    int boxes = 0;
    const auto onlyTheSavePage = [&] {
        const auto windows = programWindows();
        return windows.size() == 1 && windows.front() == page;
    };
    while (waitFor([&] { return programWindows().size() > 1; }, 3s)) {
        const auto windows = programWindows();
        EXPECT_NE(std::find(windows.begin(), windows.end(), page), windows.end())
            << "the save page went while its run ended";
        EXPECT_EQ(std::find(windows.begin(), windows.end(), start), windows.end())
            << "Home was taken while the stopped run still ended";
        ASSERT_TRUE(answerQuestion(page, "Return"));
        ASSERT_LE(++boxes, 3);
    }
    EXPECT_GE(boxes, 1) << "the stopped save said nothing";
    EXPECT_TRUE(onlyTheSavePage());
    // Idle again: Home goes, and nothing comes after it.
    ASSERT_TRUE(clickOn(page, kHomeX, kHomeY));
    EXPECT_EQ(nextPage(page), start);
    EXPECT_FALSE(waitFor([&] { return programWindows().size() > 1; }, 1500ms))
        << "a message came after Home";
    EXPECT_TRUE(fs::is_empty(destination));
    ASSERT_TRUE(clickClose(start));
    ASSERT_TRUE(answerQuestion(start, "Return"));
    EXPECT_TRUE(endsWithStatusZero(10s));
}

// Help, then its first item, on a desktop where nothing is registered for compiled help files
// (the usual case on Linux): the program asks the desktop for such a viewer, finds none, and
// hands the HTML pages to the desktop's opener.
TEST_F(RealWindowTest, HelpOpensTheHtmlPagesWhenNothingShowsCompiledHelp) {
    const qulonglong start = startProgram();
    ASSERT_NE(start, 0u) << "the start page did not appear";
    // Help {5, 248, 55, 18} drops its menu; Down and Return take its first item.
    const auto opened = [&] { return tt::test::readFile(temp / "opened"); };
    ASSERT_TRUE(waitFor(
        [&] {
            if (!clickOn(start, 32, 257))
                return false;
            xdotool({"key", "--clearmodifiers", "Down", "Return"});
            return waitFor([&] { return opened().find("xdg-open") != std::string::npos; }, 3s);
        },
        20s))
        << "nothing was opened: " << opened();
    // A viewer is looked for only where the build compiled the help file beside the program.
    if (fs::exists(fs::path(TT_PROGRAM).parent_path() / "TolvenTools PDF Image Extractor.chm")) {
        EXPECT_NE(opened().find("xdg-mime query default"), std::string::npos) << opened();
    }
    EXPECT_NE(opened().find(".html"), std::string::npos) << opened();
    EXPECT_EQ(opened().find(".chm"), std::string::npos) << opened();
    ASSERT_TRUE(clickClose(start));
    ASSERT_TRUE(answerQuestion(start, "Return"));
    EXPECT_TRUE(endsWithStatusZero(10s));
}

// At a scale factor of 2 the start page is wider than the 1280 pixel screen: it keeps its
// size and starts on the screen.
TEST_F(RealWindowTest, ALargePageStartsOnTheScreen) {
    for (const char *factor : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale factor ") + factor);
        QProcessEnvironment scale;
        scale.insert("QT_SCALE_FACTOR", factor);
        const qulonglong page = startProgram(scale);
        ASSERT_NE(page, 0u) << "the start page did not appear";
        const QRect rect = geometry(page);
        EXPECT_GE(rect.left(), 0);
        EXPECT_GE(rect.top(), 0);
        if (std::string(factor) == "2")
            EXPECT_GT(rect.width(), 1280);
        else
            EXPECT_NEAR(rect.center().x(), 640, 2);
        ASSERT_TRUE(clickClose(page));
        ASSERT_TRUE(answerQuestion(page, "Return"));
        EXPECT_TRUE(endsWithStatusZero(10s));
        endProcess(program);
    }
}

// Started from a terminal, the wizard writes nothing there, not even while the library
// repairs a damaged file: its diagnostics go to the file named by PDF_IMAGE_EXTRACTOR_LOG.
TEST_F(RealWindowTest, TheTerminalStaysQuietWhileTheLibraryWarns) {
    const fs::path damaged = temp / "damaged.pdf";
    tt::test::writeFile(damaged, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer\n");
    const qulonglong start = startProgram();
    ASSERT_NE(start, 0u) << "the start page did not appear";
    ASSERT_TRUE(clickOn(start, kPathX, kPathY));
    ASSERT_TRUE(xdotool({"type", "--delay", "2", QString::fromStdString(damaged.string())}));
    ASSERT_TRUE(clickOn(start, kNextX, kNextY));
    EXPECT_TRUE(waitFor(
        [&] { return tt::test::readFile(temp / "wizard.log").find("repair") != std::string::npos; },
        20s))
        << "the library's warnings did not reach the log";
    // The extraction page has taken the start page's place; the notice at the end of its run
    // is answered with OK, then Close there ends the program.
    qulonglong page = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto windows = programWindows();
            if (windows.size() > 1) {
                xdotool({"windowfocus", "--sync", QString::number(windows.back())});
                xdotool({"key", "--clearmodifiers", "Return"});
                return false;
            }
            page = windows.size() == 1 && windows.front() != start ? windows.front() : 0;
            return page != 0;
        },
        20s));
    ASSERT_TRUE(waitFor(
        [&] {
            if (!clickClose(page) || !answerQuestion(page, "Return"))
                return false;
            return program.waitForFinished(3000);
        },
        30s));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(tt::test::readFile(temp / "terminal"), "");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
