// The real executable on files that lie about a count, a size or an index: every run ends
// within a ceiling that only a hang crosses, the pictures the file really holds are written,
// and a page tree whose counts lie is named in the file's line.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "ProgramRunner.h"
#include "support/TempDir.h"
#include "support/hostile/LyingCounts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::hostile::LyingFile;

namespace {

// Far above any of these runs (they take milliseconds): only a loop over what the file
// claims comes near it.
constexpr auto kCeiling = 60s;
// The run's own memory bound (1 GiB by default) and the program around it.
constexpr long kPeakKiB = 1280L * 1024;

class LyingCountsTest : public ::testing::TestWithParam<LyingFile> {
protected:
    tt::test::TempDir dir;

    tt::test::ProgramRunner program{dir.path()};

    struct Run : tt::test::ProgramRun {
        int pages = 0;
        int images = 0;
    };

    Run run(const std::vector<std::string> &arguments, const std::string &tag) {
        const fs::path pdf = dir / (GetParam().name + ".pdf");
        if (!fs::exists(pdf))
            std::ofstream(pdf, std::ios::binary) << GetParam().bytes;
        const fs::path output = dir / tag;
        std::vector<std::string> argv = arguments;
        if (arguments.front() == "extract") {
            argv.push_back("-o");
            argv.push_back(output.string());
        }
        argv.push_back(pdf.string());
        Run result;
        static_cast<tt::test::ProgramRun &>(result) =
            program.run(argv, {.environment = {"TMPDIR=" + dir.path().string()}}, kCeiling);
        if (fs::is_directory(output))
            for (const std::string &name : tt::test::namesIn(output)) {
                result.pages += name.find("-page-") != std::string::npos ? 1 : 0;
                result.images += name.find("-image-") != std::string::npos ? 1 : 0;
            }
        return result;
    }

    static void expectEnded(const Run &run) {
        ASSERT_TRUE(run.finished) << "still running after the ceiling";
        EXPECT_FALSE(run.signaled) << "signal " << run.signal << "\n" << run.err;
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
    }

    // The largest resident size of any run of this test so far, from the kernel's accounting
    // of the children it reaped.
    static long peakKiB() {
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_maxrss;
    }
};

TEST_P(LyingCountsTest, EndsWithThePicturesItHolds) {
    const LyingFile &file = GetParam();
    SCOPED_TRACE(file.lie);

    const Run all = run({"extract"}, "all");
    expectEnded(all);
    if (file.pages >= 0) {
        EXPECT_EQ(all.pages, file.pages) << all.out << all.err;
    }
    if (file.images >= 0) {
        EXPECT_EQ(all.images, file.images) << all.out << all.err;
    }
    // Said once, in the file's line; never once per page the tree lacks.
    const std::string damage = "damaged page tree";
    if (file.treeDamage) {
        EXPECT_NE(all.out.find(damage), std::string::npos) << all.out;
        EXPECT_EQ(all.out.find(damage), all.out.rfind(damage)) << all.out;
    } else {
        EXPECT_EQ(all.out.find(damage), std::string::npos) << all.out;
    }

    const Run images = run({"extract", "--only", "images", "-v"}, "images");
    expectEnded(images);
    EXPECT_EQ(images.pages, 0);
    if (file.images >= 0) {
        EXPECT_EQ(images.images, file.images) << images.out << images.err;
    }
    if (file.treeDamage) {
        EXPECT_EQ(images.err.find(damage), images.err.rfind(damage)) << images.err;
        EXPECT_LT(images.err.size(), 64u * 1024) << "the library's complaints, once per page";
    }

    // The list shows what the library reads (it has no recovery): a lying page tree lists the
    // image on the page the tree holds.
    const Run list = run({"list"}, "list");
    expectEnded(list);
    if (file.treeDamage && file.pages > 0) {
        EXPECT_NE(list.out.find("\n1 "), std::string::npos) << list.out;
    }

    EXPECT_LT(peakKiB(), kPeakKiB);
}

} // namespace

namespace tt::test::hostile {
// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const LyingFile &file, std::ostream *out) {
    *out << file.name;
}
} // namespace tt::test::hostile

namespace {

INSTANTIATE_TEST_SUITE_P(Hostile, LyingCountsTest,
                         ::testing::ValuesIn(tt::test::hostile::lyingFiles()),
                         [](const ::testing::TestParamInfo<LyingFile> &info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
