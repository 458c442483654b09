// The file list page's search job as the user waits for it, against `find DIR -iname '*.pdf'`
// in the same run: the real page on Qt's offscreen platform, from the chosen folder to the
// idle page with every path listed. Then Stop during the walk: from the confirmation to the
// idle page.
//
//   ListPageBench FOLDER [REPEATS]
//
// bench/list_page_vs_find.sh makes the tree of 20,000 PDF names among 200,000 other files
// and runs this.
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "filelist/ui/FileListDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PageHost.h"
#include "platform/ui/PathText.h"
#include "platform/ui/RunState.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using tt::filelist::CTolvenMultiplePDFFilesDlg;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every box is answered at once: Yes to the stop question, OK to anything else (counted).
class AnsweringBoxes : public tt::platform::MessageBoxes {
public:
    int notices = 0;
    Result show(const Request &request) override {
        if (request.buttons == Buttons::YesNo)
            return {Answer::Yes, false};
        ++notices;
        return {Answer::Ok, false};
    }
};

class BenchHost : public tt::platform::PageHost {
public:
    AnsweringBoxes boxes;
    tt::platform::RunState state;
    tt::platform::MessageBoxes &messageBoxes() override { return boxes; }
    tt::platform::RunState &runState() override { return state; }
    void show_help() override {}
    void show_about() override {}
    void close_application() override {}
};

// The folder browser answers with the bench's folder; the file dialog is not used.
class FolderOnly : public tt::filelist::FileListDialogs {
public:
    explicit FolderOnly(QString folder) : m_folder(std::move(folder)) {}
    void openFileDialog(std::function<void(const QStringList &)>) override {}
    bool isFileDialogOpen() const override { return false; }
    void raiseFileDialog() override {}
    void closeFileDialog() override {}
    QString browseFolder(QWidget *, const QString &) override { return m_folder; }

private:
    QString m_folder;
};

// Runs find with its output on a pipe, as a shell pipeline would, and counts the lines.
long runFind(const char *folder, double &seconds) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char *argv[] = {const_cast<char *>("find"), const_cast<char *>(folder),
                    const_cast<char *>("-iname"), const_cast<char *>("*.pdf"), nullptr};
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "find", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    long lines = 0;
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        lines += std::count(buffer, buffer + got, '\n');
    close(pipeFds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    seconds = secondsSince(start);
    return lines;
}

// Sleeps in the event loop as QApplication::exec() would (the overload with a time limit
// would spin), until the job's end steps have run.
void waitForIdle(CTolvenMultiplePDFFilesDlg &page) {
    while (page.isJobRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [REPEATS]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const char *folder = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    BenchHost host;
    tt::app::CTolvenPDFRecDlgProjDlg start(host);
    start.create();
    start.showPage();
    start.selectListMode();
    start.next();
    CTolvenMultiplePDFFilesDlg &page = *start.fileListPage();
    page.setDialogs(std::make_unique<FolderOnly>(QString::fromLocal8Bit(folder)));
    QCoreApplication::processEvents();

    double findWarm = 0;
    runFind(folder, findWarm); // both sides start from a warm cache

    std::vector<double> findTimes, pageTimes;
    long found = 0;
    int listed = 0;
    for (int i = 0; i < repeats; ++i) {
        double seconds = 0;
        found = runFind(folder, seconds);
        findTimes.push_back(seconds);

        const auto begin = Clock::now();
        page.searchFiles();
        waitForIdle(page);
        pageTimes.push_back(secondsSince(begin));
        listed = page.fileCount();
        page.removeAll();
        QCoreApplication::processEvents();
    }

    // Stop while the walk runs: the page does not admit anything, and is idle again soon.
    std::vector<double> stopTimes;
    int admittedAfterStop = 0;
    for (int i = 0; i < repeats; ++i) {
        page.searchFiles();
        QElapsedTimer during;
        during.start();
        while (during.elapsed() < 10 + 5 * i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        page.stop(); // answered Yes
        const auto confirmed = Clock::now();
        waitForIdle(page);
        stopTimes.push_back(secondsSince(confirmed));
        admittedAfterStop += page.fileCount();
        if (page.fileCount() > 0)
            page.removeAll();
    }

    const double bestFind = *std::min_element(findTimes.begin(), findTimes.end());
    const double bestPage = *std::min_element(pageTimes.begin(), pageTimes.end());
    std::printf("paths: find %ld, page %d, messages %d\n", found, listed, host.boxes.notices);
    std::printf("find -iname: %.3f s   search job to idle page: %.3f s   ratio %.2f   "
                "(best of %d)\n",
                bestFind, bestPage, bestPage / bestFind, repeats);
    std::printf("medians: find %.3f s, page %.3f s, ratio %.2f\n", median(findTimes),
                median(pageTimes), median(pageTimes) / median(findTimes));
    std::printf("stop during the walk to idle page: max %.1f ms over %d runs, %d paths "
                "admitted\n",
                1000 * *std::max_element(stopTimes.begin(), stopTimes.end()), repeats,
                admittedAfterStop);
    return found == listed ? 0 : 1;
}
