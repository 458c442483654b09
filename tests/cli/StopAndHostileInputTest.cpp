// The real executable stopped by signals, writing into a closed pipe, and given inputs that
// are no regular files. Every wait is bounded: a run that hangs fails the test.
#include <csignal>
#include <set>
#include <string>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "support/PdfBuilder.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::namesIn;
using tt::test::PdfBuilder;
using tt::test::Subprocess;

namespace {

class StopAndHostileInputTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    // The children's temporary folder, to see what a run leaves there.
    fs::path tmp = dir / "tmp";
    tt::test::ProgramRunner program{dir.path()};

    void SetUp() override { fs::create_directory(tmp); }

    Subprocess start(const std::vector<std::string> &arguments, int outFd = -1) {
        return program.start(arguments,
                             {.environment = {"TMPDIR=" + tmp.string()}, .outFd = outFd});
    }
    std::string err() { return program.err(); }
    std::string out() { return program.out(); }

    // Pages large enough that each takes a noticeable time to render and write.
    fs::path slowPdf(const std::string &name, int pages) {
        PdfBuilder pdf;
        for (int i = 0; i < pages; ++i)
            pdf.addPage(PdfBuilder::fillRect(0.2, 0.4, 0.6, 0, 0, 1500, 1500) +
                            PdfBuilder::fillRect(1, 0, 0, 100 + i, 100, 700, 300),
                        {.width = 1500, .height = 1500});
        pdf.write(dir / name);
        return dir / name;
    }

    fs::path smallPdf(const std::string &name) {
        PdfBuilder pdf;
        const int im = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", im}}});
        pdf.write(dir / name);
        return dir / name;
    }

    // Every file in folder is a whole picture under its final name.
    static void expectOnlyWholePictures(const fs::path &folder) {
        for (const std::string &name : namesIn(folder)) {
            EXPECT_NE(name[0], '.') << "left behind: " << name;
            EXPECT_FALSE(QImage(QString::fromStdString((folder / name).string())).isNull()) << name;
        }
    }

    static bool holdsAPicture(const fs::path &folder) {
        for (const std::string &name : namesIn(folder))
            if (name[0] != '.')
                return true;
        return false;
    }
};

class StopSignalTest : public StopAndHostileInputTest, public ::testing::WithParamInterface<int> {};

// The run stops at its next page, keeps what it wrote, leaves nothing half-done, says so,
// and ends by the signal itself, so that a shell loop around it stops as well.
TEST_P(StopSignalTest, StopsKeepsThePicturesAndEndsByTheSignal) {
    const int signal = GetParam();
    const fs::path pdf = slowPdf("slow.pdf", 60);
    Subprocess run = start({"extract", pdf.string(), "-o", (dir / "out").string(), "-j", "1"});
    ASSERT_TRUE(tt::test::waitUntil([&] { return holdsAPicture(dir / "out"); }, 60s));
    run.signal(signal);
    const tt::test::ProcessEnd end = run.wait(30s);
    ASSERT_TRUE(end.finished) << "the run did not stop";
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.signal, signal);
    EXPECT_NE(err().find("interrupted"), std::string::npos) << err();
    const std::size_t kept = namesIn(dir / "out").size();
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 60u);
    expectOnlyWholePictures(dir / "out");
    EXPECT_TRUE(namesIn(tmp).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

// A run killed outright (SIGKILL, or a second Ctrl-C that ends it at once) leaves no part of
// a picture in the destination; the recovery's scratch folder it leaves in the temporary
// folder is removed by the next run.
TEST_F(StopAndHostileInputTest, KilledRunLeavesNothingBehindForLong) {
    // Big images behind a garbled page tree: the recovery rebuilds the file, then decodes
    // and writes its images one by one.
    PdfBuilder pdf;
    const std::string pixels = PdfBuilder::gradient(1000, 1000, 3);
    for (int i = 0; i < 40; ++i)
        pdf.addImage({.width = 1000, .height = 1000, .samples = pixels});
    pdf.addPage("");
    pdf.write(dir / "damaged.pdf");
    std::string bytes = tt::test::readFile(dir / "damaged.pdf");
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    tt::test::writeFile(dir / "damaged.pdf", bytes);
    const auto recovering = [&] {
        for (const std::string &name : namesIn(tmp))
            if (name.rfind("tt-recovery-", 0) == 0)
                return holdsAPicture(dir / "out");
        return false;
    };
    Subprocess run =
        start({"extract", (dir / "damaged.pdf").string(), "-o", (dir / "out").string(), "-j", "1"});
    ASSERT_TRUE(tt::test::waitUntil(recovering, 60s));
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(30s).signal, SIGKILL);
    expectOnlyWholePictures(dir / "out");

    Subprocess second =
        start({"extract", smallPdf("small.pdf").string(), "-o", (dir / "out2").string()});
    EXPECT_EQ(second.wait(30s).exitCode, 0) << err();
    EXPECT_TRUE(namesIn(tmp).empty());
}

TEST_F(StopAndHostileInputTest, SecondSignalEndsAtOnceLeavingNoPartOfAPicture) {
    const fs::path pdf = slowPdf("slow.pdf", 60);
    Subprocess run = start({"extract", pdf.string(), "-o", (dir / "out").string(), "-j", "1"});
    ASSERT_TRUE(tt::test::waitUntil([&] { return holdsAPicture(dir / "out"); }, 60s));
    run.signal(SIGINT);
    run.signal(SIGINT);
    const tt::test::ProcessEnd end = run.wait(30s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.signal, SIGINT);
    expectOnlyWholePictures(dir / "out");
}

// A reader of the output that goes away (`| head -1`) costs no picture.
TEST_F(StopAndHostileInputTest, ClosedOutputPipeDoesNotStopTheRun) {
    const fs::path a = smallPdf("a.pdf"), b = smallPdf("b.pdf"), c = smallPdf("c.pdf");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    Subprocess run = start(
        {"extract", a.string(), b.string(), c.string(), "-o", (dir / "out").string(), "-j", "1"},
        pipeFds[1]);
    ::close(pipeFds[1]);
    const tt::test::ProcessEnd end = run.wait(60s);
    ASSERT_TRUE(end.finished);
    EXPECT_FALSE(end.signaled) << "ended by signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0) << err();
    EXPECT_EQ(namesIn(dir / "out"),
              (std::set<std::string>{"a-page-001.png", "a-image-0003.png", "b-page-001.png",
                                     "b-image-0003.png", "c-page-001.png", "c-image-0003.png"}));
}

class NamedPipeAmongPdfsTest : public StopAndHostileInputTest,
                               public ::testing::WithParamInterface<const char *> {};

// A named pipe called x.pdf, with nobody writing to it, is refused at once: it blocks neither
// the other files nor a stop request.
TEST_P(NamedPipeAmongPdfsTest, IsRefusedWithoutBlocking) {
    fs::create_directory(dir / "in");
    smallPdf("in/a.pdf");
    ASSERT_EQ(::mkfifo((dir / "in/x.pdf").c_str(), 0600), 0);
    smallPdf("in/z.pdf");
    Subprocess run =
        start({"extract", (dir / "in").string(), "-o", (dir / "out").string(), "-j", GetParam()});
    const tt::test::ProcessEnd end = run.wait(30s);
    ASSERT_TRUE(end.finished) << "blocked on the named pipe";
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(err().find("x.pdf\" is a named pipe, not a PDF file"), std::string::npos) << err();
    EXPECT_EQ(namesIn(dir / "out"), (std::set<std::string>{"a-page-001.png", "a-image-0003.png",
                                                           "z-page-001.png", "z-image-0003.png"}));
}

INSTANTIATE_TEST_SUITE_P(Jobs, NamedPipeAmongPdfsTest, ::testing::Values("1", "2"));

// SIGTERM still ends a parallel run that met a named pipe.
TEST_F(StopAndHostileInputTest, NamedPipeKeepsTheRunStoppable) {
    fs::create_directory(dir / "in");
    ASSERT_EQ(::mkfifo((dir / "in/x.pdf").c_str(), 0600), 0);
    fs::rename(slowPdf("slow.pdf", 60), dir / "in/slow.pdf");
    Subprocess run =
        start({"extract", (dir / "in").string(), "-o", (dir / "out").string(), "-j", "2"});
    ASSERT_TRUE(tt::test::waitUntil([&] { return holdsAPicture(dir / "out"); }, 60s));
    run.signal(SIGTERM);
    const tt::test::ProcessEnd end = run.wait(30s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.signal, SIGTERM);
}

} // namespace
