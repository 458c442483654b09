// Pages whose drawing would run for hours, on the real executable: a signal ends the run in the
// middle of the page, and --time-limit leaves such a file out and goes on with the batch. Every
// wait is bounded by a ceiling that only a hang crosses.
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "support/PdfBuilder.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/hostile/SlowPages.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::linesOf;
using tt::test::namesIn;
using tt::test::PdfBuilder;
using tt::test::SlowPages;
using tt::test::Subprocess;

namespace {

// CPU time the process has used, from /proc: how far into its work it is, whatever the load.
long cpuMilliseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long user = 0, system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            user = std::stol(field);
        else if (index == 15)
            system = std::stol(field);
    }
    return (user + system) * 1000 / ::sysconf(_SC_CLK_TCK);
}

class SlowPageTest : public ::testing::TestWithParam<SlowPages::Family> {
protected:
    tt::test::TempDir dir;
    fs::path tmp = dir / "tmp";
    fs::path out = dir / "out";
    fs::path manifest = dir / "manifest.jsonl";
    tt::test::ProgramRunner program{dir.path()};

    void SetUp() override { fs::create_directory(tmp); }

    Subprocess start(const std::vector<std::string> &arguments) {
        return program.start(arguments, {.environment = {"TMPDIR=" + tmp.string()}});
    }
    std::string err() { return program.err(); }

    void writeGoodPdf(const fs::path &file) {
        PdfBuilder pdf;
        const int im = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", im}}});
        pdf.write(file);
    }

    // Every line of the manifest is a whole record; none says source is complete.
    void expectWholeManifestWithoutComplete(const std::string &source) {
        const std::string text = tt::test::readFile(manifest);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
        for (const std::string &line : linesOf(text)) {
            EXPECT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
            if (line.find("\"record\":\"complete\"") != std::string::npos) {
                EXPECT_EQ(line.find(source), std::string::npos) << line;
            }
        }
    }
};

// SIGTERM while the page is being drawn ends the run within a second, by that signal; the
// page, cut in the middle, is not written, and the manifest does not call the file complete.
TEST_P(SlowPageTest, SigtermInTheMiddleOfThePageEndsTheRunByIt) {
    const fs::path pdf = dir / "slow.pdf";
    SlowPages::write(GetParam(), pdf);
    Subprocess run =
        start({"extract", pdf.string(), "-o", out.string(), "--manifest", manifest.string()});
    // A quarter of a second of CPU: deep inside the page, which alone would take hours.
    ASSERT_TRUE(tt::test::waitUntil([&] { return cpuMilliseconds(run.pid()) >= 250; }, 30s));
    run.signal(SIGTERM);
    const tt::test::ProcessEnd end = run.wait(20s);
    ASSERT_TRUE(end.finished) << "the run did not end";
    EXPECT_TRUE(end.signaled) << "exit code " << end.exitCode;
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_TRUE(namesIn(out).empty()) << "a cut page was written";
    expectWholeManifestWithoutComplete("slow.pdf");
    EXPECT_TRUE(namesIn(tmp).empty());
}

// With --time-limit 1, the slow file of a folder is left out after a second and said so, the
// other files' pictures are all written, and the run ends with status 1.
TEST_P(SlowPageTest, TimeLimitLeavesTheSlowFileOutAndTheBatchGoesOn) {
    const fs::path in = dir / "in";
    fs::create_directory(in);
    writeGoodPdf(in / "a-good.pdf");
    SlowPages::write(GetParam(), in / "b-slow.pdf");
    writeGoodPdf(in / "c-good.pdf");
    Subprocess run = start({"extract", in.string(), "-o", out.string(), "--manifest",
                            manifest.string(), "--time-limit", "1", "-j", "1"});
    const tt::test::ProcessEnd end = run.wait(20s);
    ASSERT_TRUE(end.finished) << "the run did not end";
    EXPECT_FALSE(end.signaled);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(err().find("b-slow.pdf: left out after 1 s"), std::string::npos) << err();
    const std::set<std::string> expected = {"a-good-page-001.png", "a-good-image-0003.png",
                                            "c-good-page-001.png", "c-good-image-0003.png"};
    EXPECT_EQ(namesIn(out), expected);
    expectWholeManifestWithoutComplete("b-slow.pdf");
    const std::string text = tt::test::readFile(manifest);
    for (const char *good : {"a-good.pdf", "c-good.pdf"}) {
        bool complete = false;
        for (const std::string &line : linesOf(text))
            complete |= line.find("\"record\":\"complete\"") != std::string::npos &&
                        line.find(good) != std::string::npos;
        EXPECT_TRUE(complete) << good;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, SlowPageTest, ::testing::ValuesIn(SlowPages::all()),
                         [](const auto &info) {
                             std::string name = SlowPages::name(info.param);
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
