// The extraction page's whole run against the command line's extraction of the same file, side
// by side in one process, and the longest the UI thread goes without running its event loop
// while a run goes on.
//
//   ExtractionPageBench FOLDER [REPEATS]
//
// For every PDF in FOLDER: the best of REPEATS (3) times
// of the command line's extract job (pages and images written to a scratch folder) and of the
// page's run (page built and opened on the file, until the count or the notice is shown), and
// their ratio. A 1 ms timer on the UI thread notes the worst gap between two of its ticks
// during the page's runs; one more run over the largest file reports it on its own. Runs on Qt's
// offscreen platform; the library's warnings are sent to /dev/null.
#include "cli/ExtractJob.h"
#include "extraction/WorkerSequence.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "platform/RunControl.h"
#include "platform/ui/RunState.h"
#include "support/TempDir.h"
#include "support/ui/TestPageHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tt::extraction::CTolvenPDFFilePreviewDlg;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct PageRun {
    double milliseconds = 0;
    int count = 0;
    double worstGap = 0; // ms between two ticks of the UI thread's timer
};

// Opens the page on pdf as the start page's Next does and runs the event loop until the run
// has ended, with a 1 ms timer that notes the longest pause between its ticks.
PageRun runPage(tt::platform::Page &owner, const fs::path &pdf) {
    PageRun result;
    const auto start = Clock::now();
    owner.runState().selectedPdfPath = pdf;
    auto page = std::make_unique<CTolvenPDFFilePreviewDlg>(owner);
    page->create();
    page->showPage();

    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    sinceTick.start();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        result.worstGap = std::max(result.worstGap, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        if (tt::extraction::WorkerSequence::active() == 0)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    result.milliseconds = millisecondsSince(start);
    result.count = page->control<QListWidget>(CTolvenPDFFilePreviewDlg::kThumbnailList)->count();
    return result;
}

double runCommandLine(const fs::path &pdf, const fs::path &output, std::FILE *sink) {
    fs::remove_all(output);
    const auto start = Clock::now();
    tt::cli::ExtractRequest request;
    request.inputs = {pdf};
    request.outputFolder = output;
    request.jobs = 1; // one file: the page runs one file on one worker too
    request.quiet = true;
    tt::cli::ExtractJob job(request, sink, sink);
    const tt::platform::RunControl control;
    job.run(control);
    return millisecondsSince(start);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [REPEATS]\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // The working folder goes to a folder of the bench's own.
    tt::test::TempDir temp("tt-pagebench");
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    QApplication application(argc, argv);

    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(corpus))
        if (entry.path().extension() == ".pdf")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no PDF files in %s\n", corpus.c_str());
        return 2;
    }

    std::FILE *sink = std::fopen("/dev/null", "w");
    const int quiet = ::open("/dev/null", O_WRONLY);
    const int savedErr = ::dup(2);
    const int savedOut = ::dup(1);
    auto muffle = [&] {
        std::fflush(stdout);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
    };
    auto unmuffle = [&] {
        std::fflush(stdout);
        ::dup2(savedOut, 1);
        ::dup2(savedErr, 2);
    };

    tt::test::TestPageHost host;
    static const tt::platform::DialogTemplate ownerTemplate{102, 430, 270, {}};
    tt::platform::Page owner(ownerTemplate, host);
    owner.create();
    const fs::path output = temp / "cli-output";

    std::printf("%-40s %9s %9s %9s %7s %6s %7s\n", "file", "bytes", "cli ms", "page ms", "ratio",
                "count", "gap ms");
    std::vector<double> ratios;
    for (const fs::path &pdf : files) {
        double cli = 1e300, page = 1e300, gap = 0;
        int count = 0;
        for (int i = 0; i < repeats; ++i) {
            muffle();
            cli = std::min(cli, runCommandLine(pdf, output, sink));
            const PageRun run = runPage(owner, pdf);
            unmuffle();
            page = std::min(page, run.milliseconds);
            gap = std::max(gap, run.worstGap);
            count = run.count;
        }
        const double ratio = page / cli;
        ratios.push_back(ratio);
        std::printf("%-40s %9ju %9.1f %9.1f %7.2f %6d %7.1f\n", pdf.filename().c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(pdf)), cli, page, ratio, count, gap);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio page/cli: median %.2f, worst %.2f\n", ratios[ratios.size() / 2],
                ratios.back());

    const fs::path largest = *std::max_element(files.begin(), files.end(), [](auto &a, auto &b) {
        return fs::file_size(a) < fs::file_size(b);
    });
    muffle();
    const PageRun watched = runPage(owner, largest);
    unmuffle();
    std::printf("worst UI-thread gap during a run over %s: %.1f ms (run %.1f ms)\n",
                largest.filename().c_str(), watched.worstGap, watched.milliseconds);
    return 0;
}
