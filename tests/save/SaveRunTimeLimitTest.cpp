// The save run's time limit per file, over a picture source whose "PDF" says how its pass
// behaves: so every case shows what the file does, and nothing depends on how fast a real
// page draws.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SaveTestSupport.h"
#include "platform/RunControl.h"
#include "save/SaveRun.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace tt::save {
namespace {

using namespace std::chrono_literals;
using Kind = extraction::ExtractedPicture::Kind;
using Status = FileOutcome::Status;

// "quick": one page at once. "slow": works until the file's stop, then hands its page (too late
// to be written). "stuck": works on whatever the stop says, until the test releases it.
class TimedSource : public PictureSource {
public:
    std::atomic<bool> release{false};
    std::atomic<bool> stuckReturned{false};

    PassOutcome extractionPass(const std::filesystem::path &pdf, PictureSelection,
                               extraction::PassObserver &observer) override {
        const std::string script = test::readFile(pdf);
        if (script == "slow") {
            const platform::RunControl *stop = observer.stopControl();
            test::waitUntil([&] { return stop && stop->stop_requested(); }, 30s);
        } else if (script == "stuck") {
            test::waitUntil([&] { return release.load(); }, 30s);
        }
        test::OwnedPixmap pixmap = test::makeRgbaPixmap(4, 4, false);
        extraction::ExtractedPicture picture;
        picture.kind = Kind::Page;
        picture.number = 1;
        picture.pixmap = pixmap.view();
        observer.pictureReady(picture);
        if (script == "stuck")
            stuckReturned = true;
        return {true, 1};
    }
    extraction::RecoveryStage::Outcome recoveryStage(const std::filesystem::path &,
                                                     PictureSelection, extraction::PassObserver &,
                                                     const platform::RunControl &) override {
        return {};
    }
};

class SaveRunTimeLimitTest : public ::testing::Test {
protected:
    test::TempDir dir;

    SaveJob job(const std::vector<std::string> &scripts, int workers) {
        SaveJob job;
        std::filesystem::create_directory(dir / "out");
        job.destination = dir / "out";
        job.workers = workers;
        job.timeLimit = 1;
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            const std::filesystem::path pdf = dir / ("f" + std::to_string(i) + ".pdf");
            test::writeFile(pdf, scripts[i]);
            job.pdfs.push_back(pdf);
        }
        return job;
    }
};

void expectLeftOut(const FileOutcome &outcome) {
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.cut, FileOutcome::Cut::TimeLimit);
    EXPECT_EQ(outcome.reason, "left out after 1 s: its work ran over the time limit");
    EXPECT_EQ(outcome.picturesWritten, 0);
}

// A file that stops when told is ended at its limit, reported, and the worker goes on with the
// next file; nothing of the cut file is written.
TEST_F(SaveRunTimeLimitTest, AFileOverItsLimitIsLeftOutAndTheRunGoesOn) {
    TimedSource source;
    platform::RunControl control;
    SaveRun run(job({"quick", "slow", "quick"}, 1), source, control);
    const SaveResult result = run.run();
    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    EXPECT_EQ(result.files[0].status, Status::Written);
    expectLeftOut(result.files[1]);
    EXPECT_EQ(result.files[2].status, Status::Written);
    EXPECT_EQ(result.workersAbandoned, 0);
    EXPECT_EQ(test::namesIn(dir / "out"),
              (std::set<std::string>{"f0-page-001.png", "f2-page-001.png"}));
}

// A worker that does not come back after the stop is not waited for: its file is reported,
// another worker does the remaining files, and the run ends while it is still out.
TEST_F(SaveRunTimeLimitTest, AWorkerThatDoesNotStopIsAbandonedAndReplaced) {
    // The abandoned worker may still touch the run and its source: they are never destroyed.
    static TimedSource *source = new TimedSource;
    static platform::RunControl *control = new platform::RunControl;
    static SaveRun *run =
        new SaveRun(job({"quick", "stuck", "quick", "quick"}, 1), *source, *control);
    const SaveResult result = run->run();
    ASSERT_EQ(result.files.size(), 4u);
    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    expectLeftOut(result.files[1]);
    for (std::size_t i : {0u, 2u, 3u})
        EXPECT_EQ(result.files[i].status, Status::Written) << i;
    EXPECT_EQ(result.workersAbandoned, 1);
    EXPECT_FALSE(source->stuckReturned.load());
    // Let out at last, it writes nothing more.
    source->release = true;
    ASSERT_TRUE(test::waitUntil([] { return source->stuckReturned.load(); }, 10s));
    EXPECT_EQ(test::namesIn(dir / "out").count("f1-page-001.png"), 0u);
}

} // namespace
} // namespace tt::save
