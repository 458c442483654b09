// Resource limits and odd inputs on the real executable: each ends the run with a sentence and
// an exit status, never with an abort, a signal of its own or a wait without end.
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "support/BatchPdf.h"
#include "support/PdfBuilder.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space: no address-space limit lets them start.
constexpr bool kAddressSpaceLimits = false;
#else
constexpr bool kAddressSpaceLimits = true;
#endif

class LimitsTest : public ::testing::Test {
public:
    tt::test::TempDir dir;
    fs::path out = dir / "out";

    ProgramRunner program{dir.path()};

    static std::string quoted(const std::string &text) { return ProgramRunner::quoted(text); }

    // The executable with arguments, through bash when shell is given: the shell's text comes
    // first (limits), and ARGS in it stands for the arguments.
    ProgramRun run(const std::vector<std::string> &arguments, const std::string &shell = "") {
        if (shell.empty())
            return program.run(arguments, {}, 60s);
        std::string line = " " + quoted(ProgramRunner::executable());
        for (const std::string &a : arguments)
            line += " " + (a.starts_with("<(") ? a : quoted(a));
        std::string script = shell;
        script.replace(script.find("ARGS"), 4, line);
        return program.runCommand({"/bin/bash", "-c", script}, {}, 60s);
    }

    // A page with two images: 3 pictures.
    fs::path goodPdf(const std::string &name, const std::string &password = "") {
        PdfBuilder pdf;
        const int a = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        const int b = pdf.addGrayImage(5, 5, PdfBuilder::gradient(5, 5, 1));
        pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 40, 30) +
                        PdfBuilder::drawImage("B", 50, 0, 50, 50),
                    {.xobjects = {{"A", a}, {"B", b}}});
        if (!password.empty())
            pdf.encrypt(password);
        pdf.write(dir / name);
        return dir / name;
    }
};

// Threads the limits refuse mean fewer workers, down to the main thread alone; a file past the
// size limit is a write error like a full disk.
TEST_F(LimitsTest, ResourceLimitsEndTheRunWithItsReason) {
    const std::vector<fs::path> pdfs{goodPdf("a.pdf"), goodPdf("b.pdf"), goodPdf("c.pdf")};
    std::string noise = PdfBuilder::gradient(300, 300, 3);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(noise[i] ^ ((i * 2654435761u) >> 13));
    // One file alone gets every thread for its pages and images: its helpers are refused.
    PdfBuilder pages;
    const int first = pages.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    const int second = pages.addGrayImage(5, 5, PdfBuilder::gradient(5, 5, 1));
    for (int page = 0; page < 3; ++page)
        pages.addPage(PdfBuilder::drawImage("A", 0, 0, 40, 30) +
                          PdfBuilder::drawImage("B", 50, 0, 50, 50),
                      {.xobjects = {{"A", first}, {"B", second}}});
    pages.write(dir / "pages.pdf");
    PdfBuilder big;
    big.addRgbImage(300, 300, noise); // far above the size limit once written
    big.write(dir / "big.pdf");

    const struct Case {
        const char *name;
        bool addressSpace;
        std::string shell;
        std::vector<std::string> inputs;
        int exitCode;
        const char *said;
        std::size_t written;
    } cases[] = {
        // Every thread's stack is as large as the stack limit: none fits the address space.
        {"no thread can start",
         true,
         "ulimit -s 4000000 && ulimit -v 3000000 && exec ARGS",
         {pdfs[0].string(), pdfs[1].string(), pdfs[2].string()},
         0,
         "3 files: 9 pictures written",
         9},
        {"no helper can start",
         true,
         "ulimit -s 4000000 && ulimit -v 3000000 && exec ARGS",
         {(dir / "pages.pdf").string()},
         0,
         "1 file: 5 pictures written",
         5},
        // No trap: the program itself must not die of SIGXFSZ.
        {"file size limit",
         false,
         "ulimit -f 64 && exec ARGS",
         {(dir / "big.pdf").string()},
         1,
         "Saving stopped: Cannot write",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.addressSpace && !kAddressSpaceLimits)
            continue;
        fs::remove_all(out);
        std::vector<std::string> arguments{"extract", "-j", "4", "-o", out.string()};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        const ProgramRun r = run(arguments, c.shell);
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(r.signaled) << "signal " << r.signal << "\n" << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        if (c.written == 0)
            EXPECT_FALSE(fs::exists(out) && !tt::test::namesIn(out).empty());
        else
            EXPECT_EQ(tt::test::namesIn(out).size(), c.written);
    }
    EXPECT_NE(program.err().find("File too large"), std::string::npos);
}

// --files-from and --password-file take regular files, pipes and named pipes, and refuse
// folders and devices with a sentence.
TEST_F(LimitsTest, ListsAndPasswordFilesAreFilesOrPipes) {
    const fs::path plain = goodPdf("plain.pdf"), locked = goodPdf("locked.pdf", "secret");
    const std::string folder = (dir / "folder").string();
    fs::create_directory(folder);
    // Through bash: process substitution, as `<(find ...)` and `<(pass ...)` give them.
    const std::string viaBash = "exec ARGS";
    const struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::string shell;
        int exitCode;
        std::string said;
    } cases[] = {
        {"list is a folder",
         {"--files-from", folder},
         "",
         1,
         "The list \"" + folder + "\" is a folder, not a file."},
        {"list is a device", {"--files-from", "/dev/zero"}, "", 1, "is a device, not a file"},
        {"password file is a folder",
         {"--password-file", folder, locked.string()},
         "",
         1,
         "The password file \"" + folder + "\" is a folder, not a file."},
        {"password file is a device",
         {"--password-file", "/dev/zero", locked.string()},
         "",
         1,
         "is a device, not a file"},
        {"list from a pipe",
         {"--files-from", "<(printf '%s\\n' " + quoted(plain.string()) + ")"},
         viaBash,
         0,
         "1 file: 3 pictures written"},
        {"password from a pipe",
         {"--password-file", "<(printf 'secret\\n')", locked.string()},
         viaBash,
         0,
         "1 file: 3 pictures written"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        std::vector<std::string> arguments{"extract", "-o", out.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun r = run(arguments, c.shell);
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(r.signaled) << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
}

// A named pipe is waited for without blocking: a writer that comes late is read, one that
// never comes keeps no run from its stop.
TEST_F(LimitsTest, NamedPipesNeverHoldARun) {
    const fs::path plain = goodPdf("plain.pdf"), locked = goodPdf("locked.pdf", "secret");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        tt::test::Subprocess waiting = program.start(
            {"extract", "-o", out.string(), "--password-file", fifo.string(), locked.string()});
        std::this_thread::sleep_for(300ms);
        waiting.signal(SIGTERM);
        const tt::test::ProcessEnd end = waiting.wait(10s);
        ASSERT_TRUE(end.finished) << "still waiting for the pipe after SIGTERM";
        EXPECT_TRUE(end.signaled);
        EXPECT_EQ(end.signal, SIGTERM);
        EXPECT_NE(
            program.err().find("Reading the password file \"" + fifo.string() + "\" was stopped."),
            std::string::npos)
            << program.err();
    }

    tt::test::Subprocess reading =
        program.start({"extract", "-o", out.string(), "-q", "--files-from", fifo.string()});
    std::this_thread::sleep_for(200ms);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string list = plain.string() + "\n";
    EXPECT_EQ(::write(writer, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    ::close(writer);
    const tt::test::ProcessEnd end = reading.wait(30s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exitCode, 0) << program.err();
    EXPECT_EQ(tt::test::namesIn(out).size(), 3u);
}

// Memory running out anywhere on a worker, the first picture a thread encodes included, cuts
// the file it was for: the run always ends with a status, and a file cut by memory is named and
// never recorded complete, so a resumed run makes it again. Each limit leaves a different
// point of the run starved.
TEST_F(LimitsTest, AddressSpaceRunningOutCutsFilesNeverTheRun) {
    if (!kAddressSpaceLimits)
        GTEST_SKIP() << "no address-space limit under the sanitizers";
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; ++i) {
        const fs::path path = dir / ("batch-" + std::to_string(i) + ".pdf");
        tt::test::writeBatchPdf(i, path);
        inputs.push_back(path.string());
    }
    const fs::path manifest = dir / "manifest.jsonl";
    for (const char *limit : {"60000", "70000", "80000", "90000", "100000", "110000", "120000",
                              "140000", "160000", "200000", "300000"}) {
        for (const char *format : {"png"}) {
            SCOPED_TRACE(std::string("ulimit -v ") + limit + ", " + format);
            fs::remove_all(out);
            fs::remove(manifest);
            std::vector<std::string> arguments{"extract",    "-j",         "4",
                                               "-f",         format,       "-o",
                                               out.string(), "--manifest", manifest.string()};
            arguments.insert(arguments.end(), inputs.begin(), inputs.end());
            const ProgramRun r =
                run(arguments, std::string("ulimit -v ") + limit + " && exec ARGS");
            ASSERT_TRUE(r.finished);
            ASSERT_FALSE(r.signaled) << "signal " << r.signal << "\n" << r.err;
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.out << r.err;
            std::set<std::string> cut, complete;
            std::istringstream lines(tt::test::readFile(manifest));
            for (std::string line; std::getline(lines, line);) {
                const std::size_t at = line.find("\"source\":\"");
                if (at == std::string::npos)
                    continue;
                const std::size_t from = at + 10;
                const std::string source = line.substr(from, line.find('"', from) - from);
                if (line.starts_with("{\"record\":\"complete\""))
                    complete.insert(source);
                else if (line.find("\"cut\":\"out-of-memory\"") != std::string::npos)
                    cut.insert(source);
            }
            // The file's line itself takes memory, which a run this starved may not have: what
            // must hold is the manifest and the status, so that a resumed run makes it again.
            for (const std::string &source : cut)
                EXPECT_FALSE(complete.contains(source)) << source;
            if (!cut.empty()) {
                EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            }
        }
    }
}

} // namespace
