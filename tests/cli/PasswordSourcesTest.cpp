// The sources of a password, through the real executable: every subcommand tries them in the
// same order (--password-file, then --password, then $PDF_PASSWORD), and a password file that
// can't be read ends the run whatever the others hold.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

class PasswordSourcesTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};

    // A locked file of one page that draws an image.
    fs::path lockedPdf() {
        PdfBuilder pdf;
        const int im = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", im}}});
        // The space inside the password checks that a source is taken whole and not cut at the
        // first word.
        pdf.encrypt("s3cret pw");
        pdf.write(dir / "locked.pdf");
        return dir / "locked.pdf";
    }
};

TEST_F(PasswordSourcesTest, EveryCommandTriesThemInOneOrder) {
    const std::string locked = lockedPdf().string();
    // The line end is not part of the password: the cases using this file open the PDF only if it
    // is dropped and the inner space kept.
    tt::test::writeFile(dir / "right.txt", "s3cret pw\n");
    tt::test::writeFile(dir / "wrong.txt", "guess\n");
    const std::string right = (dir / "right.txt").string(), wrong = (dir / "wrong.txt").string();
    // Never created, so reading it must fail.
    const std::string missing = (dir / "nowhere.txt").string();
    // Where two sources compete, one holds the right password and the other a wrong one, so the
    // exit status tells which was used. With wrong.txt and the right variable, for example, status
    // 1 shows that the program did not fall back to the variable after the file's password failed.
    const struct {
        const char *name;
        std::vector<std::string> options;
        const char *variable;
        // Whether the PDF opens: exit status 0 if so, 1 if not.
        bool opens;
        // What standard error must hold.
        const char *said;
        // --password is extract's and recover's only.
        bool listToo;
    } cases[] = {
        {"file beats variable", {"--password-file", right}, "guess", true, "", true},
        {"wrong file beats right variable",
         {"--password-file", wrong},
         "s3cret pw",
         false,
         "needs a password",
         true},
        {"unreadable file ends the run",
         {"--password-file", missing},
         "s3cret pw",
         false,
         "The password file \"",
         true},
        {"option beats variable, with a warning",
         {"--password", "s3cret pw"},
         "guess",
         true,
         "can be read by other users in the process list",
         false},
        {"file beats option",
         {"--password-file", right, "--password", "guess"},
         "",
         true,
         "",
         false},
        {"variable alone", {}, "s3cret pw", true, "", true},
        {"none", {}, "", false, "needs a password", true},
    };
    // The first word is the subcommand, which the loop also uses to recognize list. The cases of
    // one command share its output folder, so later runs meet the files of earlier ones.
    const std::vector<std::string> commands[] = {
        {"extract", "-o", (dir / "extracted").string()},
        {"list"},
        {"recover", "-o", (dir / "recovered").string()},
    };
    for (const auto &command : commands) {
        for (const auto &c : cases) {
            // Skips the two cases that pass --password, which leaves 3 x 7 - 2 = 19 runs.
            if (command[0] == "list" && !c.listToo)
                continue;
            SCOPED_TRACE(command[0] + ": " + c.name);
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.push_back(locked);
            // PDF_PASSWORD is set explicitly for each run, so the outcome doesn't hang on a value
            // in the tester's own environment.
            const ProgramRun r = program.run(
                arguments, {.environment = {"PDF_PASSWORD=" + std::string(c.variable)}});
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.exitCode, c.opens ? 0 : 1) << r.out << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            // Looks for the first word alone, so a password printed only in part is caught as
            // well. Both streams are searched, in failing runs too.
            EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos) << "password printed";
        }
    }
}

} // namespace
