// The one rule of completeness and of the exit status, on the real executable: a picture that
// can never be made is a failure of a file that is still complete; a write error leaves the
// file incomplete, so that --resume does it again.
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "cli/JsonLine.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

using Record = std::map<std::string, std::string>;

class ExitStatusTest : public ::testing::Test {
public:
    tt::test::TempDir dir;
    fs::path out = dir / "out";
    fs::path manifest = dir / "manifest.jsonl";

    ProgramRunner program{dir.path()};

    // Runs the executable; shellPrefix, when given, runs it through sh after that text (for
    // limits set with ulimit).
    ProgramRun run(const std::vector<std::string> &arguments, const std::string &shellPrefix = "") {
        if (shellPrefix.empty())
            return program.run(arguments, {}, 60s);
        std::string line =
            shellPrefix + " exec " + ProgramRunner::quoted(ProgramRunner::executable());
        for (const std::string &a : arguments)
            line += " " + ProgramRunner::quoted(a);
        return program.shell(line, {}, 60s);
    }

    std::vector<Record> records() {
        std::vector<Record> all;
        std::istringstream lines(tt::test::readFile(manifest));
        for (std::string line; std::getline(lines, line);)
            if (const auto r = tt::cli::JsonLine::parse(line))
                all.push_back(*r);
        return all;
    }
    std::optional<Record> record(const std::string &kind, const fs::path &source) {
        for (const Record &r : records())
            if (r.at("record") == kind && r.count("source") && r.at("source") == source.string())
                return r;
        return std::nullopt;
    }
};

// One good image and one whose Flate data is garbage: the good one is written, the damaged one
// named with its reason, and the file is complete with its failure recorded.
fs::path damagedImagePdf(const fs::path &path, int &damaged) {
    PdfBuilder pdf;
    const int good = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    damaged = pdf.addStream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
                            "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                            "this is no zlib stream, only words where the samples should be");
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 40, 30) +
                    PdfBuilder::drawImage("B", 50, 0, 40, 40),
                {.xobjects = {{"A", good}, {"B", damaged}}});
    pdf.write(path);
    return path;
}

TEST_F(ExitStatusTest, AnImageThatCannotBeMadeIsAFailureOfACompleteFile) {
    int damaged = 0;
    const fs::path pdf = damagedImagePdf(dir / "mixed.pdf", damaged);
    const std::string reason = "image " + std::to_string(damaged) + ": its data is damaged";
    const struct Case {
        const char *name;
        std::vector<std::string> options;
        bool onOut; // the reason on the file's line (standard output), else on standard error
        bool library;
    } cases[] = {
        {"lines", {}, true, false},
        {"quiet", {"-q"}, false, false},
        {"verbose", {"-v"}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::remove(manifest);
        std::vector<std::string> arguments{
            "extract",    "--only",     "images",          "-o",
            out.string(), "--manifest", manifest.string(), pdf.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun r = run(arguments);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(tt::test::namesIn(out).size(), 1u);
        const std::string &shown = c.onOut ? r.out : r.err;
        EXPECT_NE(shown.find("mixed.pdf: "), std::string::npos) << shown;
        EXPECT_NE(shown.find(reason), std::string::npos) << r.out << r.err;
        // The library's own words only with -v, indented under the file's line.
        EXPECT_EQ(r.err.find("\n  "), c.library ? r.err.find("\n  ") : std::string::npos) << r.err;
        if (c.library) {
            EXPECT_NE(r.err.find("  error: "), std::string::npos) << r.err;
        }

        const auto complete = record("complete", pdf);
        ASSERT_TRUE(complete) << tt::test::readFile(manifest);
        EXPECT_EQ(complete->at("status"), "written");
        EXPECT_EQ(complete->at("left_out"), "1");
        const auto file = record("file", pdf);
        ASSERT_TRUE(file);
        EXPECT_NE(file->at("reason").find(reason), std::string::npos) << file->at("reason");
    }
    // Complete, so a resume leaves it alone.
    const ProgramRun resumed = run({"extract", "--only", "images", "-o", out.string(), "--manifest",
                                    manifest.string(), "--resume", pdf.string()});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("1 file was complete in the manifest, skipped"), std::string::npos)
        << resumed.err;
}

// A file whose write failed is not complete: no complete record, its cut said, and a resume
// with room to write does it again.
TEST_F(ExitStatusTest, AFileCutByAWriteErrorIsDoneAgainOnResume) {
    PdfBuilder pdf;
    std::string noise = PdfBuilder::gradient(300, 300, 3);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(noise[i] ^ ((i * 2654435761u) >> 13));
    pdf.addRgbImage(300, 300, noise); // far above the limit once written
    pdf.write(dir / "big.pdf");
    const fs::path big = dir / "big.pdf";
    const std::vector<std::string> arguments{
        "extract",    "--only",          "images",   "-o",        out.string(),
        "--manifest", manifest.string(), "--resume", big.string()};
    const ProgramRun cut = run(arguments, "ulimit -f 64;");
    ASSERT_TRUE(cut.finished);
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    EXPECT_FALSE(record("complete", big)) << tt::test::readFile(manifest);
    const auto file = record("file", big);
    ASSERT_TRUE(file) << tt::test::readFile(manifest);
    EXPECT_EQ(file->at("cut"), "write-error");

    const ProgramRun again = run(arguments);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(tt::test::namesIn(out).size(), 1u);
    EXPECT_TRUE(record("complete", big));
}

} // namespace

// A manifest that stops taking records (a full disk) is said once, after the summary; the
// pictures are still written, and the status is 1, for a manifest that lacks records is no
// account of the run.
TEST_F(ExitStatusTest, AManifestThatCannotBeWrittenIsSaidOnceAndFails) {
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full to fail writes with";
    const fs::path good = dir / "good.pdf";
    PdfBuilder page;
    page.addPage(PdfBuilder::fillRect(0, 0, 1, 0, 0, 50, 50));
    page.write(good);
    const ProgramRun r =
        run({"extract", "-o", out.string(), "--manifest", "/dev/full", good.string()});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string said = "cannot write the manifest \"/dev/full\": No space left on device";
    const std::size_t first = r.err.find(said);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said, first + 1), std::string::npos) << "said more than once:\n" << r.err;
    EXPECT_NE(r.out.find("1 file: 1 picture written"), std::string::npos) << r.out;
    EXPECT_EQ(tt::test::namesIn(out), std::set<std::string>{"good-page-001.png"});
}
