// The command line's conventions through the real executable: options as getopt takes them
// (bundled, attached, "--opt=value", "--", given twice), usage errors in one line, and a PDF
// read from standard input.
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using tt::test::ProgramRun;
using tt::test::ProgramRunner;

class OptionsCommandTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};
    // Two pages, each drawing the same image.
    const fs::path pdf = tt::test::writeDrawnPdf(dir / "in" / "report.pdf", 2, 40, 100);

    ProgramRun run(const std::vector<std::string> &arguments,
                   const ProgramRunner::Options &options = {}) {
        return program.run(arguments, options);
    }
    // The executable behind a pipe or a redirection of the shell.
    ProgramRun shell(const std::string &before, const std::string &arguments,
                     const std::string &environment = "") {
        return program.shell(before + environment + " " +
                             ProgramRunner::quoted(ProgramRunner::executable()) + " " + arguments);
    }

    static std::set<std::string> filesIn(const fs::path &folder) {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(folder, ec))
            names.insert(entry.path().filename().string());
        return names;
    }
    // The names that pdf's pictures get with another base name.
    std::set<std::string> picturesNamed(const std::string &base) {
        std::set<std::string> names;
        for (std::string name : expected())
            names.insert(base + name.substr(std::string("report").size()));
        return names;
    }
    const std::set<std::string> &expected() {
        if (m_expected.empty()) {
            const ProgramRun r = run({"extract", pdf.string(), "-o", (dir / "plain").string()});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            m_expected = filesIn(dir / "plain");
            EXPECT_TRUE(m_expected.count("report-page-002.png")) << r.out;
        }
        return m_expected;
    }

private:
    std::set<std::string> m_expected;
};

// Every spelling of "quietly, two threads, into OUT" writes the same files; where -o is given
// twice the last one counts, and the first folder is never made.
TEST_F(OptionsCommandTest, SpellingsOfTheSameOptionsDoTheSame) {
    const std::string in = pdf.string();
    const std::string out = (dir / "out").string();
    const std::string unused = (dir / "unused").string();
    const std::vector<std::vector<std::string>> spellings = {
        {"extract", "-q", "-j", "2", "-o", out, in},
        {"extract", "-qj2", "-o" + out, in},
        {"extract", in, "--quiet", "--jobs=2", "--output=" + out},
        {"extract", "--output", out, "-j2", in, "-q"},
        {"extract", "-o", unused, "-fbmp", "-j", "9", in, "-qj2", "--format", "png", "-o", out},
    };
    for (const auto &arguments : spellings) {
        fs::remove_all(out);
        const ProgramRun r = run(arguments);
        const std::string said = arguments[1] + " " + arguments[2];
        EXPECT_EQ(r.exitCode, 0) << said << ": " << r.err;
        EXPECT_EQ(r.out, "") << said;
        EXPECT_EQ(filesIn(out), expected()) << said;
    }
    EXPECT_FALSE(fs::exists(unused));
}

// "--" ends the options: a file whose name begins with a dash comes after it, and "-" there
// is standard input as anywhere else.
TEST_F(OptionsCommandTest, DoubleDashEndsTheOptions) {
    fs::copy_file(pdf, dir / "in" / "-b.pdf");
    const ProgramRunner::Options inFolder{.cwd = dir / "in"};
    const ProgramRun taken = run({"extract", "-qo", "out", "--", "-b.pdf"}, inFolder);
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_EQ(filesIn(dir / "in" / "out"), picturesNamed("-b"));

    const ProgramRun refused = run({"extract", "-qo", "out2", "-b.pdf"}, inFolder);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err,
              "pdf-image-extractor: unknown option '-b'\nTry 'pdf-image-extractor --help'.\n");
    EXPECT_FALSE(fs::exists(dir / "in" / "out2"));
}

// A usage error is one line naming the problem, then where the help is; nothing is written.
TEST_F(OptionsCommandTest, UsageErrorsAreOneLineAndExitTwo) {
    const std::string in = pdf.string();
    const std::string out = (dir / "out").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"extract", in, "-o", out, "-qx"}, "unknown option '-x'"},
        {{"extract", in, "-o", out, "--outptu=x"}, "unknown option '--outptu'"},
        {{"extract", in, "--output"}, "option --output needs a folder"},
        {{"extract", in, "-o", out, "-j"}, "option -j needs a number of threads"},
        {{"extract", in, "-o", out, "--jobs", "0"}, "-j takes a number from 1 to 256, not '0'"},
        {{"list", "--json=yes", in}, "option --json takes no value"},
        {{"list", "-", in, "-"}, "standard input (-) is given twice"},
        {{"frobnicate", in}, "unknown subcommand 'frobnicate'"},
        {{"-q", "extract", in}, "unknown option '-q' (the subcommand comes first)"},
        // What the user typed is shown with its control characters escaped.
        {{"list", "--bad\x1b[2J", in}, "unknown option '--bad\\x1B[2J'"},
    };
    for (const auto &[arguments, problem] : cases) {
        const ProgramRun r = run(arguments);
        EXPECT_EQ(r.exitCode, 2) << problem;
        EXPECT_EQ(r.err,
                  "pdf-image-extractor: " + problem + "\nTry 'pdf-image-extractor --help'.\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(out));
}

// "-" reads the PDF from standard input, a pipe or a file, for every command: its pictures
// and rebuilt PDFs are named "stdin", it is "/dev/stdin" in what is printed, and list shows
// what it shows for the file itself.
TEST_F(OptionsCommandTest, PdfFromStandardInput) {
    const std::string in = ProgramRunner::quoted(pdf.string());
    const std::string table = run({"list", pdf.string()}).out;
    ASSERT_NE(table.find("image"), std::string::npos) << table;
    for (const std::string &before : {"cat " + in + " |", "<" + in}) {
        const fs::path out = dir / "out";
        fs::remove_all(out);
        const ProgramRun extracted = shell(before, "extract -o " + out.string() + " -");
        EXPECT_EQ(extracted.exitCode, 0) << before << ": " << extracted.err;
        EXPECT_EQ(filesIn(out), picturesNamed("stdin")) << before;
        EXPECT_NE(extracted.out.find("/dev/stdin: 2 pages and 1 image written"), std::string::npos)
            << extracted.out;

        const ProgramRun listed = shell(before, "list -");
        EXPECT_EQ(listed.exitCode, 0) << before << ": " << listed.err;
        EXPECT_EQ(listed.out, table) << before;
        const ProgramRun json = shell(before, "list --json -- -");
        EXPECT_EQ(json.exitCode, 0) << json.err;
        EXPECT_EQ(json.out.rfind("{\"file\":\"/dev/stdin\",", 0), 0u) << json.out;
    }
    // recover names the PDFs it keeps after it too.
    const ProgramRun recovered =
        shell("cat " + in + " |", "recover -q -o " + (dir / "kept").string() + " -");
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_TRUE(filesIn(dir / "kept").count("stdin-rebuilt-pages.pdf")) << recovered.err;
    // Beside other files, which keep their names.
    const ProgramRun both = shell("cat " + in + " |", "list - " + in);
    EXPECT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(both.out, "/dev/stdin:\n" + table + "\n" + pdf.string() + ":\n" + table);
}

// Where no unnamed file can be made in the temporary folder, the PDF is held in memory, within
// the run's bound; what holds no PDF is said so at once.
TEST_F(OptionsCommandTest, StandardInputThatCannotServe) {
    const std::string in = ProgramRunner::quoted(pdf.string());
    const std::string out = (dir / "out").string();
    const ProgramRun inMemory =
        shell("cat " + in + " |", "extract -q -o " + out + " -", "TMPDIR=/nonexistent");
    EXPECT_EQ(inMemory.exitCode, 0) << inMemory.err;
    EXPECT_EQ(filesIn(out), picturesNamed("stdin"));

    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        {"cat " + in + " |", "TMPDIR=/nonexistent",
         "extract -o " + out + " --max-image-memory 1K -",
         "The PDF on standard input is larger than the memory bound of 1 KiB"},
        {": |", "", "list -", "Standard input is empty: no PDF came on it."},
        {"</dev/null", "", "list -", "Standard input is a device, not a PDF file."},
        // Closed, it is held by /dev/null: the program's own pipes never take its place.
        {"<&-", "", "list -", "Standard input is a device, not a PDF file."},
        {"<" + ProgramRunner::quoted(dir.path().string()), "", "recover - -o " + out,
         "Standard input is a folder, not a PDF file."},
    };
    for (const auto &[before, environment, arguments, why] : cases) {
        const ProgramRun r = shell(before, arguments, environment);
        EXPECT_EQ(r.exitCode, 1) << arguments;
        EXPECT_NE(r.err.find("pdf-image-extractor: " + why), std::string::npos) << r.err;
        EXPECT_EQ(tt::test::linesOf(r.err).size(), 1u) << r.err;
    }
}

// A pipe whose writer never writes nor closes holds off no stop: Ctrl-C ends the run by its
// signal.
TEST_F(OptionsCommandTest, StopWhileWaitingForStandardInput) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, so that the program's end of it waits and never sees an end.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    tt::test::Subprocess child(
        {"/bin/sh", "-c", "exec \"$0\" list - <\"$1\"", ProgramRunner::executable(), fifo.string()},
        {.out = dir / "stdout.txt", .err = dir / "stderr.txt"});
    // Waiting on the pipe once the copy it would fill is open, its signals long handled.
    const fs::path fds = "/proc/" + std::to_string(child.pid()) + "/fd";
    const bool waiting = tt::test::waitUntil(
        [&] {
            std::error_code ec;
            for (const auto &entry : fs::directory_iterator(fds, ec)) {
                const std::string target = fs::read_symlink(entry.path(), ec).string();
                if (target.find("(deleted)") != std::string::npos)
                    return true;
            }
            return false;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(waiting);
    child.signal(SIGINT);
    const tt::test::ProcessEnd end = child.wait(std::chrono::seconds(30));
    ::close(writer);
    ASSERT_TRUE(end.finished);
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_EQ(tt::test::readFile(dir / "stdout.txt"), "");
}

} // namespace
