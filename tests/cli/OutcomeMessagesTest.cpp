// What the extract subcommand says about inputs that give no picture, and its exit status:
// every such input has its own sentence and counts as a failure.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"
#include "support/hostile/RawPdf.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

// Runs as an ordinary user: as root, permissions would not stop anything.
constexpr uid_t kNobody = 65534;

// The members are public because the case table's lambdas reach them through an
// OutcomeMessagesTest reference. A lambda written in a test body belongs to the class TEST_F
// derives, and protected members can't be used from there through a reference to the base.
class OutcomeMessagesTest : public ::testing::Test {
public:
    tt::test::TempDir dir;
    // Declared after dir because its initializer uses dir.path(); members are built in the order
    // they are declared.
    ProgramRunner program{dir.path()};

    void SetUp() override {
        // Under root, run() starts the program as kNobody, who doesn't own this folder. Without
        // the wider permissions it could not create its output here, and cases would fail for the
        // wrong reason.
        if (::geteuid() == 0)
            fs::permissions(dir.path(), fs::perms::all);
    }

    ProgramRun run(const std::vector<std::string> &arguments,
                   std::vector<std::string> environment = {}) {
        // The user is changed only when the tests run as root; otherwise uid_t(-1) is passed.
        return program.run(arguments,
                           {.environment = std::move(environment),
                            .uid = ::geteuid() == 0 ? kNobody : static_cast<uid_t>(-1)},
                           60s);
    }

    fs::path samplePdf(const std::string &name) {
        PdfBuilder pdf;
        // addRgbImage returns the number that the page's xobjects entry ties to the name "Im",
        // which is the name the page content draws.
        const int im = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", im}}});
        pdf.write(dir / name);
        return dir / name;
    }

    // The sample with its page tree garbled: only the recovery finds its image.
    fs::path damagedPdf(const std::string &name) {
        std::string bytes = tt::test::readFile(samplePdf(name));
        // The 20 is the length of the text searched for, so exactly that text is replaced. If the
        // builder wrote the page tree another way, find would give npos and replace would throw
        // std::out_of_range, so no test could go on with an undamaged file.
        bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
        tt::test::writeFile(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(OutcomeMessagesTest, InputsThatGiveNothingAreFailuresWithTheirOwnSentence) {
    const struct Case {
        const char *name;
        // Called in the loop just before the case's run: it creates the input, then returns the
        // arguments that name it. All cases share one folder, so each needs file names of its own.
        std::function<std::vector<std::string>(OutcomeMessagesTest &)> arguments;
        std::vector<std::string> environment;
        // A fragment looked for anywhere in standard error. It starts at the end of a path at the
        // earliest, as the temporary folder's own path isn't fixed.
        const char *expected;
    } cases[] = {
        {"empty folder",
         [](OutcomeMessagesTest &t) {
             fs::create_directory(t.dir / "empty");
             return std::vector<std::string>{(t.dir / "empty").string()};
         },
         {},
         "empty\" holds no PDF file."},
        {"folder named like a PDF",
         [](OutcomeMessagesTest &t) {
             fs::create_directory(t.dir / "x.pdf");
             return std::vector<std::string>{(t.dir / "x.pdf").string()};
         },
         {},
         "x.pdf\" holds no PDF file."},
        {"unreadable subfolder among PDFs",
         [](OutcomeMessagesTest &t) {
             fs::create_directories(t.dir / "tree/closed");
             t.samplePdf("tree/a.pdf");
             t.samplePdf("tree/closed/b.pdf");
             fs::permissions(t.dir / "tree", fs::perms::all);
             // Closed last, as b.pdf could not be written into the folder afterwards. a.pdf stays
             // readable beside it, so this run both writes pictures and fails.
             fs::permissions(t.dir / "tree/closed", fs::perms::none);
             return std::vector<std::string>{(t.dir / "tree").string()};
         },
         {},
         "closed\" cannot be read: Permission denied."},
        {"page too large to render",
         [](OutcomeMessagesTest &t) {
             // 14400 points at ten units each: a render of 144000 pixels square.
             PdfBuilder pdf;
             pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
             pdf.write(t.dir / "huge.pdf");
             std::string bytes = tt::test::readFile(t.dir / "huge.pdf");
             const std::string box = "/MediaBox [0 0 200 200]";
             // A square of 144000 pixels holds 20,736,000,000 of them: even at one bit each that
             // is about 2.6 GB, well over the bound of 1 GiB.
             bytes.replace(bytes.find(box), box.size(), "/MediaBox [0 0 14400 14400] /UserUnit 10");
             tt::test::writeFile(t.dir / "huge.pdf", bytes);
             // With pages only, the oversized render is the one picture this file could give,
             // hence the count of 1 in the message.
             return std::vector<std::string>{(t.dir / "huge.pdf").string(), "--only", "pages"};
         },
         {},
         "huge.pdf: 1 picture left out: it needs more memory than the bound of 1 GiB."},
        {"password-protected file",
         [](OutcomeMessagesTest &t) {
             PdfBuilder pdf;
             pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
             pdf.encrypt("secret");
             pdf.write(t.dir / "locked.pdf");
             return std::vector<std::string>{(t.dir / "locked.pdf").string()};
         },
         {},
         "locked.pdf: The file needs a password"},
        {"page tree naming only a missing page, over a damaged image",
         [](OutcomeMessagesTest &t) {
             // The file's line gives both reasons: the image, and the pages the tree lacks.
             tt::test::hostile::RawPdf pdf;
             pdf.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
             // Object 9 is never set, so the tree's /Count promises 1 page while its only entry
             // leads to none. These are the figures in the second half of the expected line.
             pdf.set(2, "<< /Type /Pages /Kids [9 0 R] /Count 1 >>");
             // No page refers to this image; the message calls it "image 3" after its object
             // number. Its data isn't a deflate stream, so decoding fails.
             pdf.set(3, tt::test::hostile::RawPdf::streamBody(
                            "/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                            "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                            "no deflate data"));
             tt::test::writeFile(t.dir / "tree.pdf", pdf.withTable({}));
             return std::vector<std::string>{(t.dir / "tree.pdf").string()};
         },
         {},
         "tree.pdf: No picture could be made: image 3: its data is damaged (damaged page tree: "
         "it says 1 page but holds 0; 1 entry that is no page)."},
        {"temporary folder that does not exist",
         [](OutcomeMessagesTest &t) {
             // The input has to be damaged: it is the recovery that needs a temporary folder, and
             // TMPDIR points it to one that can't be used.
             return std::vector<std::string>{t.damagedPdf("damaged.pdf").string()};
         },
         {"TMPDIR=/nonexistent/tmp"},
         "damaged.pdf: The recovery cannot make its folder in the temporary folder "
         "\"/nonexistent/tmp\": No such file or directory."},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = c.arguments(*this);
        arguments.insert(arguments.begin(), "extract");
        arguments.insert(arguments.end(), {"-o", (dir / "out").string()});
        const ProgramRun r = run(arguments, c.environment);
        // Checked first and fatally, since the exit status and messages of a run that didn't
        // finish would prove nothing.
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << "\n" << r.err;
        // These two general sentences must not appear in place of the case's own, nor beside it.
        EXPECT_EQ(r.err.find("damaged beyond recovery"), std::string::npos) << c.name;
        EXPECT_EQ(r.err.find("No pictures found"), std::string::npos) << c.name;
    }
    // The readable part of the tree still gave its pictures.
    EXPECT_TRUE(fs::exists(dir / "out/a-image-0003.png"));
}

// A name holding an escape sequence and a newline can neither drive the terminal nor break
// the output's one line per file.
TEST_F(OutcomeMessagesTest, ControlCharactersInNamesAreEscaped) {
    const std::string name = "a\x1b[2Jred\nline\x7f.pdf";
    samplePdf(name);
    // The second name holds a sequence that sets a terminal's title, ended by the BEL character.
    // The content is no PDF, so this name goes through the error output while the first goes
    // through the normal output.
    tt::test::writeFile(dir / ("bad\x1b]0;title\x07.pdf"), "no PDF here");
    const ProgramRun r =
        run({"extract", (dir / name).string(), (dir / "bad\x1b]0;title\x07.pdf").string(), "-o",
             (dir / "out").string()});
    // One failing file is enough for status 1, even though the other gave its pictures.
    EXPECT_EQ(r.exitCode, 1);
    for (const std::string *text : {&r.out, &r.err}) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
        EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
    // A raw newline can't be searched for as the other characters are, since the output has line
    // ends of its own. Finding \x0A spelled out, with the counts following on the same line, shows
    // that the name was not split.
    EXPECT_NE(r.out.find("a\\x1B[2Jred\\x0Aline\\x7F.pdf: 1 page and 1 image written"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("bad\\x1B]0;title\\x07.pdf"), std::string::npos) << r.err;
    // The pictures themselves keep the name as it is.
    EXPECT_TRUE(fs::exists(dir / "out" / "a\x1b[2Jred\nline\x7f-page-001.png"));
}

// The library's own lines stay out of the output unless asked for with -v; -q keeps them
// out as well.
TEST_F(OutcomeMessagesTest, LibraryLinesOnlyWithVerbose) {
    // A damaged file, so that the library has something to report; with a sound one the checks for
    // silence would pass without proving anything.
    const fs::path pdf = damagedPdf("damaged.pdf");
    const std::string out = (dir / "out").string();
    for (const char *option : {"", "-q"}) {
        std::vector<std::string> arguments{"extract", pdf.string(), "-o", out};
        // An empty string would otherwise reach the program as an argument of its own.
        if (*option)
            arguments.push_back(option);
        const ProgramRun r = run(arguments);
        // The damage doesn't make the run fail, because the recovery still finds the image.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("error:"), std::string::npos) << option << "\n" << r.err;
        EXPECT_EQ(r.err.find("warning:"), std::string::npos) << option << "\n" << r.err;
    }
    const ProgramRun verbose = run({"extract", pdf.string(), "-o", out, "-v"});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    // The pattern asks for the line's form too: a library line is indented by two spaces and
    // follows another line.
    EXPECT_NE(verbose.err.find("\n  warning: "), std::string::npos) << verbose.err;
}

} // namespace
