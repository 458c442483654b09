/*
 * Runs the recovery stage on small damaged files and checks what its passes were given and what it
 * leaves behind. The fixture writes the input to one folder and hands the stage another for its
 * rebuilt PDFs, so an empty second folder proves the cleanup. A recording pass answers with
 * scripted picture counts, which decide whether a second rebuild follows. The running flag in the
 * shared run state is raised before each test, and the progress log can lower it in the middle of
 * the scan to stop the stage.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extraction/PassObserver.h"
#include "extraction/RecoveryStage.h"
#include "platform/RunState.h"
#include "support/TempDir.h"

namespace tt::test {
namespace {

using extraction::RecoveryStage;

// Records what the stage tells the progress bar; can stop the run at the first scan report.
class ProgressLog : public extraction::PassObserver {
public:
    void setProgressRange(int lower, int upper) override {
        calls.push_back("range " + std::to_string(lower) + ".." + std::to_string(upper));
    }
    void setProgressPosition(int position) override {
        calls.push_back("position " + std::to_string(position));
        // Positions 0 and 1000 are the two ends of the bar; leaving them out makes the stop fall
        // inside the scan. From then on keepRunning() answers false.
        if (stopOnScanProgress && position != 0 && position != 1000)
            platform::runState().runningFlag = 0;
    }
    bool keepRunning() override { return platform::runState().runningFlag != 0; }
    void scratchImageReady(const std::filesystem::path &) override {}
    void labelThumbnails() override {}

    std::vector<std::string> calls;
    bool stopOnScanProgress = false;
};

// What a pass saw of each rebuilt PDF it was given.
struct SeenPdf {
    std::filesystem::path path;
    std::string bytes;
    bool renderPages = true;
};

class RecoveryStageTest : public ::testing::Test {
protected:
    void SetUp() override { platform::runState().runningFlag = 1; }
    void TearDown() override { platform::runState().runningFlag = 0; }

    // A pass that keeps `results[i]` pictures on its i-th call.
    RecoveryStage::Pass recordingPass(std::vector<int> results) {
        // The record is added first, so seen.size() is the 1-based number of this call and
        // results[size - 1] its answer; further calls get 0. The bytes are read here because the
        // rebuilt file is gone once the stage returns.
        return [this, results](const std::filesystem::path &pdf, bool renderPages) {
            seen.push_back({pdf, readFile(pdf), renderPages});
            return seen.size() <= results.size() ? results[seen.size() - 1] : 0;
        };
    }

    std::filesystem::path damaged(const std::string &bytes) {
        writeFile(source.path() / "damaged.pdf", bytes);
        return source.path() / "damaged.pdf";
    }

    bool workingFolderEmpty() const { return std::filesystem::is_empty(working.path()); }

    TempDir source{"tt-stage-src"};
    TempDir working{"tt-stage-work"};
    ProgressLog observer;
    std::vector<SeenPdf> seen;
};

// The catalog names page tree object 2, which is not in the file. Page object 3 is there for the
// first rebuild to list.
const std::string kDamaged = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                             "3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj\n"
                             "4 0 obj\n<</Subtype/Image/Width 1/Height 1>>\nendobj\n";

TEST_F(RecoveryStageTest, SecondRebuildRunsOnlyWhenTheFirstGaveNothing) {
    const struct {
        const char *name;
        std::vector<int> results;
        std::size_t passes;
        int found;
    } cases[] = {
        {"first rebuild gives pictures", {2}, 1, 2},
        {"first rebuild gives none", {0, 3}, 2, 3},
        {"neither gives any", {0, 0}, 2, 0},
    };
    for (const auto &c : cases) {
        // recordingPass() counts its calls by this list, so a leftover entry would shift the next
        // case's answers.
        seen.clear();
        EXPECT_EQ(RecoveryStage::run(damaged(kDamaged), working.path(), observer,
                                     recordingPass(c.results)),
                  c.found)
            << c.name;
        ASSERT_EQ(seen.size(), c.passes) << c.name;
        for (const auto &pdf : seen) {
            // Each pass got its own rebuilt PDF in the working folder, gone afterwards.
            EXPECT_EQ(pdf.path.parent_path(), working.path()) << c.name;
            EXPECT_EQ(pdf.path.filename().string().rfind("Tmp", 0), 0u) << c.name;
            EXPECT_EQ(pdf.path.extension(), ".pdf") << c.name;
            // The CR LF after the header tells a rebuilt PDF from a copy of the input, whose
            // header ends in LF alone.
            EXPECT_EQ(pdf.bytes.rfind("%PDF-1.4\r\n", 0), 0u) << c.name;
        }
        EXPECT_NE(seen[0].bytes.find("/Kids[ 3 0 R ]"), std::string::npos) << c.name;
        EXPECT_TRUE(seen[0].renderPages) << c.name;
        if (c.passes == 2) {
            EXPECT_FALSE(seen[1].renderPages) << c.name;
            EXPECT_NE(seen[0].path, seen[1].path) << c.name;
            EXPECT_NE(seen[1].bytes.find("/Kids[ 1 0 R]"), std::string::npos) << c.name;
        }
        EXPECT_TRUE(workingFolderEmpty()) << c.name;
    }
}

// One pass, although it kept nothing, and it got the page list of the second kind: the input has
// no object that a first rebuild could list as a page.
TEST_F(RecoveryStageTest, ScanWithoutMarkersGoesStraightToTheSecondRebuild) {
    EXPECT_EQ(RecoveryStage::run(damaged("not a pdf at all\n"), working.path(), observer,
                                 recordingPass({0})),
              0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].bytes.find("/Count 1/Kids[ 1 0 R]"), std::string::npos);
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"position 0", "range 0..1000"}));
    EXPECT_TRUE(workingFolderEmpty());
}

TEST_F(RecoveryStageTest, ProgressFollowsTheScanAndEndsAt1000) {
    std::string bytes;
    // Ten bytes a line make exactly 30000, so a report near byte 10000 is 10000 * 1000 / 30000 =
    // 333.
    while (bytes.size() < 30000)
        bytes += "12 0 obj\r\n"; // line ends on every 9999 position
    RecoveryStage::run(damaged(bytes), working.path(), observer, recordingPass({1}));
    ASSERT_GE(observer.calls.size(), 4u);
    EXPECT_EQ(observer.calls[0], "position 0");
    EXPECT_EQ(observer.calls[1], "range 0..1000");
    EXPECT_EQ(observer.calls[2], "position 333");
    EXPECT_EQ(observer.calls.back(), "position 1000");
}

TEST_F(RecoveryStageTest, StopDuringTheScanSkipsBothRebuilds) {
    std::string bytes;
    while (bytes.size() < 300000)
        bytes += "12 0 obj\r\nendobj\r\n";
    // The scripted answer is 1, so a result of 0 can only mean that the pass did not run.
    observer.stopOnScanProgress = true;
    EXPECT_EQ(RecoveryStage::run(damaged(bytes), working.path(), observer, recordingPass({1})), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(workingFolderEmpty());
}

TEST_F(RecoveryStageTest, MissingWorkingFolderSkipsThePasses) {
    EXPECT_EQ(RecoveryStage::run(damaged(kDamaged), working.path() / "gone", observer,
                                 recordingPass({1, 1})),
              0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RecoveryStageTest, RebuiltPdfIsDeletedWhenThePassThrows) {
    const auto throwing = [this](const std::filesystem::path &pdf, bool) -> int {
        // Recorded before the throw, so that the single entry shows the exception also kept a
        // second rebuild from running.
        seen.push_back({pdf, {}, true});
        throw std::runtime_error("pass failed");
    };
    EXPECT_THROW(RecoveryStage::run(damaged(kDamaged), working.path(), observer, throwing),
                 std::runtime_error);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(workingFolderEmpty());
}

} // namespace
} // namespace tt::test
