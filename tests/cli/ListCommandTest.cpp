// The list subcommand through the real executable, on files built in the test.
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "PseudoTerminal.h"
#include "cli/JsonLine.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::linesOf;
using tt::test::PdfBuilder;

namespace {

// Each test gets a fresh temporary folder and a runner bound to it. Tests build PDFs in dir, call
// list(), and then check the returned standard output together with exitCode and err, which list()
// leaves behind. A second list() overwrites both, so they must be read before the next call.
class ListCommandTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // declaration.
    tt::test::ProgramRunner program{dir.path()};
    int exitCode = -1;
    std::string err;

    // Takes the arguments by value, because the subcommand's name is put in front of them and the
    // caller's vector must stay as it was.
    std::string list(std::vector<std::string> arguments,
                     std::vector<std::string> environment = {"PDF_PASSWORD"}) {
        arguments.insert(arguments.begin(), "list");
        const tt::test::ProgramRun run =
            program.run(arguments, {.environment = environment}, std::chrono::seconds(60));
        // A run that timed out or died of a signal leaves -1, which no exit status equals, so a
        // test expecting 0 or 1 fails instead of reading a stale or meaningless code.
        exitCode = run.finished && !run.signaled ? run.exitCode : -1;
        err = run.err;
        return run.out;
    }

    // Page 1 draws the CMYK image 5 (8x4, at 16x8 points) and an inline RGB image; object 3,
    // a gray soft mask, belongs to image 4, which no page draws.
    fs::path fixture() {
        PdfBuilder pdf;
        // The order of these calls fixes the object numbers that the tests spell out: the mask
        // becomes 3, its image 4 and the CMYK image 5. An object added earlier would shift them
        // all. The mask's four bytes are its 2 x 2 samples.
        pdf.addRgbImageWithSoftMask(2, 2, PdfBuilder::gradient(2, 2, 3), "\x01\x40\x80\xff");
        const int cmyk = pdf.addCmykImage(8, 4, PdfBuilder::gradient(8, 4, 4));
        // The sizes in points give the resolutions expected later: 8 pixels over 16 points is 8 /
        // 16 * 72 = 36 ppi, and the single inline pixel over 72 points is 1 ppi.
        pdf.addPage(PdfBuilder::drawImage("C", 0, 0, 16, 8) +
                        PdfBuilder::inlineImage(1, 1, "/RGB", "\x01\x02\x03", 0, 0, 72, 72),
                    {.xobjects = {{"C", cmyk}}});
        pdf.write(dir / "fixture.pdf");
        return dir / "fixture.pdf";
    }
};

TEST_F(ListCommandTest, JsonLinesCarryEveryFieldOfEachImage) {
    const fs::path pdf = fixture();
    // stored_size is the length of the compressed data, so it is computed by the same deflate that
    // the builder offers. A number written out here would break with a compressor that packs the
    // bytes differently.
    const std::string cmykSize =
        std::to_string(PdfBuilder::deflate(PdfBuilder::gradient(8, 4, 4)).size());
    const std::string rgbSize =
        std::to_string(PdfBuilder::deflate(PdfBuilder::gradient(2, 2, 3)).size());
    const std::string maskSize = std::to_string(PdfBuilder::deflate("\x01\x40\x80\xff").size());
    // The path goes in unescaped, which matches the output only while the temporary folder's name
    // holds no quote, backslash or control character.
    const std::string file = "{\"file\":\"" + pdf.string() + "\",";
    // Drawn images come first, in the order page 1 draws them, then the undrawn ones by object
    // number. What an undrawn image can't have (resolution, orientation) is null rather than 0,
    // and its pages are an empty array. The inline image has no object number, and its stored size
    // is its 3 raw bytes.
    const std::vector<std::string> expected = {
        file +
            "\"pages\":[1],\"object\":5,\"inline\":null,\"type\":\"image\",\"width\":8,"
            "\"height\":4,\"color_space\":\"DeviceCMYK\",\"components\":4,"
            "\"bits_per_component\":8,\"filters\":[\"FlateDecode\"],\"stored_size\":" +
            cmykSize +
            ",\"x_ppi\":36,\"y_ppi\":36,\"orientation\":\"upright\",\"soft_mask\":null,\"mask\":"
            "null,\"mask_object\":null,\"tiles\":[]}",
        file + "\"pages\":[1],\"object\":null,\"inline\":1,\"type\":\"image\",\"width\":1,"
               "\"height\":1,\"color_space\":\"DeviceRGB\",\"components\":3,"
               "\"bits_per_component\":8,\"filters\":[],\"stored_size\":3,\"x_ppi\":1,"
               "\"y_ppi\":1,\"orientation\":\"upright\",\"soft_mask\":null,\"mask\":null,\"mask_"
               "object\":null,\"tiles\":[]}",
        file +
            "\"pages\":[],\"object\":3,\"inline\":null,\"type\":\"smask\",\"width\":2,"
            "\"height\":2,\"color_space\":\"DeviceGray\",\"components\":1,"
            "\"bits_per_component\":8,\"filters\":[\"FlateDecode\"],\"stored_size\":" +
            maskSize +
            ",\"x_ppi\":null,\"y_ppi\":null,\"orientation\":null,\"soft_mask\":null,\"mask\":null,"
            "\"mask_object\":null,\"tiles\":[]}",
        file +
            "\"pages\":[],\"object\":4,\"inline\":null,\"type\":\"image\",\"width\":2,"
            "\"height\":2,\"color_space\":\"DeviceRGB\",\"components\":3,"
            "\"bits_per_component\":8,\"filters\":[\"FlateDecode\"],\"stored_size\":" +
            rgbSize +
            ",\"x_ppi\":null,\"y_ppi\":null,\"orientation\":null,\"soft_mask\":3,\"mask\":null,"
            "\"mask_object\":null,\"tiles\":[]}",
    };
    // Whole lines are compared, so the order of the keys and the spelling of each value count too:
    // a new or moved field has to be added to all four expected lines.
    EXPECT_EQ(linesOf(list({"--json", pdf.string()})), expected);
    EXPECT_EQ(exitCode, 0) << err;
}

// A file name that is no UTF-8 goes readable, each stray byte replaced, with its raw bytes in
// base64 beside it: every line stays valid JSON.
TEST_F(ListCommandTest, JsonLinesOfANameThatIsNoUtf8StayValid) {
    // In UTF-8 the byte E9 opens a three-byte sequence, and the full stop after it can't continue
    // one, so exactly one byte is stray.
    const fs::path pdf = dir / "caf\xe9.pdf";
    fs::rename(fixture(), pdf);
    const std::vector<std::string> got = linesOf(list({"--json", pdf.string()}));
    // Stops the test here if the list is short, since the loop below would pass on no lines at
    // all.
    ASSERT_EQ(got.size(), 4u) << err;
    // EF BF BD is U+FFFD, the replacement character, in UTF-8: one for the one stray byte.
    const std::string readable = (dir / "caf\xef\xbf\xbd.pdf").string();
    for (const std::string &line : got) {
        EXPECT_TRUE(tt::cli::JsonLine::isUtf8(line)) << line;
        const auto parsed = tt::cli::JsonLine::parse(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(parsed->at("file"), readable);
        // The readable name can't be turned back into the real one, so a reader of the JSON that
        // wants to open the file needs this call, which must return the original bytes.
        EXPECT_EQ(tt::cli::JsonLine::path(*parsed, "file"), pdf.string());
    }
}

TEST_F(ListCommandTest, TableHasAHeaderAndAlignedColumns) {
    const std::vector<std::string> rows = linesOf(list({fixture().string()}));
    EXPECT_EQ(exitCode, 0) << err;
    ASSERT_EQ(rows.size(), 6u);
    // A search from the end that may only match at position 0 is a test for a prefix, so columns
    // further right can change without breaking this line.
    EXPECT_EQ(rows[0].rfind("page object type  width height color comp bpc filter", 0), 0u)
        << rows[0];
    EXPECT_EQ(rows[1], std::string(rows[0].size(), '-'));
    // Numbers end under the end of their heading: the height column ends at the same place.
    const std::size_t heightEnd = rows[0].find("height") + 6;
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_NE(rows[i][heightEnd - 1], ' ') << rows[i];
    EXPECT_EQ(rows[2].rfind("1         5 image     8      4 cmyk", 0), 0u) << rows[2];
    EXPECT_NE(rows[3].find("inline"), std::string::npos);
    // An undrawn image and its mask: no page, no resolution, no orientation.
    EXPECT_EQ(rows[4].rfind("-         3 smask", 0), 0u) << rows[4];
    // Row 5 is image 4: dashes for both resolutions and the orientation, then yes for its soft
    // mask and no for a mask of the other kind.
    EXPECT_NE(rows[5].find("    -     - -           yes   no"), std::string::npos) << rows[5];
    EXPECT_NE(rows[2].find(" upright "), std::string::npos) << rows[2];
}

// The line a command says on standard error about file, without the program's prefix.
std::string lineAbout(const std::string &err, const fs::path &file) {
    // The path must be followed by a colon and a space, so a file whose path merely begins with
    // this one doesn't match. The first matching line is returned.
    for (const std::string &line : linesOf(err))
        if (line.rfind("pdf-image-extractor: " + file.string() + ": ", 0) == 0)
            return line;
    // Empty when no line names the file. Callers that compare two results must first check that
    // one isn't empty, or two missing messages would count as equal.
    return {};
}

TEST_F(ListCommandTest, AFileThatCantBeListedIsNamedInExtractsWords) {
    PdfBuilder locked;
    locked.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
    locked.encrypt("secret");
    locked.write(dir / "locked.pdf");
    tt::test::writeFile(dir / "notes.pdf", "not a pdf\n");
    const fs::path good = fixture();
    const fs::path missing = dir / "missing.pdf";

    // The good file stands last: its table shows that the three failures before it didn't end the
    // run, while the exit status still reports them.
    const std::string out = list({(dir / "locked.pdf").string(), (dir / "notes.pdf").string(),
                                  missing.string(), good.string()});
    EXPECT_EQ(exitCode, 1);
    const std::string listed = err;
    // With several files each table follows a line with its file's path. For a single file, the
    // table's heading is the first line.
    EXPECT_NE(out.find(good.string() + ":\npage object"), std::string::npos) << out;

    // What extract says of the same files, word for word where list meets the same fault.
    const tt::test::ProgramRun extract = program.run(
        {"extract", "-o", (dir / "out").string(), (dir / "locked.pdf").string(), missing.string()},
        {.environment = {"PDF_PASSWORD"}});
    // notes.pdf is left out of the comparison because its wording differs between the two
    // commands. It is checked on its own below.
    for (const fs::path &file : {dir / "locked.pdf", missing}) {
        SCOPED_TRACE(file.string());
        EXPECT_NE(lineAbout(extract.err, file), "") << extract.err;
        EXPECT_EQ(lineAbout(listed, file), lineAbout(extract.err, file)) << listed;
    }
    EXPECT_NE(lineAbout(listed, missing).find("No such file or directory"), std::string::npos);
    // No recovery is tried by list, so it does not say one failed.
    EXPECT_EQ(lineAbout(listed, dir / "notes.pdf"),
              "pdf-image-extractor: " + (dir / "notes.pdf").string() +
                  ": Cannot be read as a PDF (damaged or not a PDF).");
}

TEST_F(ListCommandTest, PasswordsAreTakenAsExtractTakesThem) {
    PdfBuilder pdf;
    const int gray = pdf.addGrayImage(3, 2, PdfBuilder::gradient(3, 2, 1));
    pdf.addPage(PdfBuilder::drawImage("G", 0, 0, 3, 2), {.xobjects = {{"G", gray}}});
    pdf.encrypt("secret");
    const fs::path locked = dir / "locked.pdf";
    pdf.write(locked);
    // The line break belongs to the file and not to the password: the case that reads this file
    // opens the PDF only if it is dropped.
    tt::test::writeFile(dir / "password.txt", "secret\n");
    tt::test::writeFile(dir / "wrong.txt", "guess\n");

    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        bool opens;
    };
    // In the case "file before environment" the variable holds a wrong password, so a run that
    // took only the variable's word would fail.
    const std::vector<Case> cases = {
        {"option", {"--password", "secret"}, {"PDF_PASSWORD"}, true},
        {"file", {"--password-file", (dir / "password.txt").string()}, {"PDF_PASSWORD"}, true},
        {"environment", {}, {"PDF_PASSWORD=secret"}, true},
        {"file before environment",
         {"--password-file", (dir / "password.txt").string()},
         {"PDF_PASSWORD=guess"},
         true},
        {"wrong", {"--password-file", (dir / "wrong.txt").string()}, {"PDF_PASSWORD"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--json");
        arguments.push_back(locked.string());
        const std::vector<std::string> rows = linesOf(list(arguments, c.environment));
        EXPECT_EQ(exitCode, c.opens ? 0 : 1) << err;
        // The PDF holds one image, so an opened file gives one line and a locked one none. The
        // assertion also guards rows[0] below.
        ASSERT_EQ(rows.size(), c.opens ? 1u : 0u) << err;
        if (c.opens)
            EXPECT_NE(rows[0].find("\"width\":3,\"height\":2"), std::string::npos) << rows[0];
        else
            EXPECT_NE(err.find(": The file needs a password"), std::string::npos) << err;
    }
}

// On a terminal, as extract does, a locked file that no password given opens is asked for.
TEST_F(ListCommandTest, ALockedFileIsAskedForOnTheTerminal) {
    PdfBuilder pdf;
    const int gray = pdf.addGrayImage(3, 2, PdfBuilder::gradient(3, 2, 1));
    pdf.addPage(PdfBuilder::drawImage("G", 0, 0, 3, 2), {.xobjects = {{"G", gray}}});
    pdf.encrypt("secret");
    const fs::path locked = dir / "locked.pdf";
    pdf.write(locked);
    const std::string question = "Password for " + locked.string() + " (Enter skips): ";
    for (const std::string answer : {"secret", ""}) {
        SCOPED_TRACE("answer '" + answer + "'");
        bool asked = false;
        const tt::test::PseudoTerminal::Run run = tt::test::PseudoTerminal::run(
            {tt::test::ProgramRunner::executable(), "list", "--json", locked.string()}, 80,
            {"PDF_PASSWORD"}, [&](const std::string &output) {
                // The question may still be in the output when the callback is called again.
                // Without the flag the answer would be typed a second time.
                if (asked || output.find(question) == std::string::npos)
                    return std::string();
                asked = true;
                // A carriage return is what the Enter key sends on a terminal.
                return answer + "\r";
            });
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_TRUE(asked) << run.output;
        if (answer.empty()) {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find(": The file needs a password"), std::string::npos);
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find("\"width\":3,\"height\":2"), std::string::npos) << run.output;
        }
        // The answer is not echoed.
        EXPECT_EQ(run.output.find("secret"), std::string::npos) << run.output;
    }
}

TEST_F(ListCommandTest, PagesAreRangesInTheTableAndEveryPageInJson) {
    PdfBuilder pdf;
    const int everywhere = pdf.addGrayImage(2, 2, PdfBuilder::gradient(2, 2, 1));
    const int some = pdf.addRgbImage(2, 2, PdfBuilder::gradient(2, 2, 3));
    for (int page = 1; page <= 12; ++page) {
        // Pages 3, 5, 6 and 7: a lone page and a run, which the table must join as "3,5-7".
        const bool drawsSome = page == 3 || (page >= 5 && page <= 7);
        // Both images are in the resources of all 12 pages, yet the second may be listed only for
        // the pages whose content draws it.
        pdf.addPage(PdfBuilder::drawImage("E", 0, 0, 2, 2) +
                        (drawsSome ? PdfBuilder::drawImage("S", 4, 4, 2, 2) : std::string()),
                    {.xobjects = {{"E", everywhere}, {"S", some}}});
    }
    pdf.write(dir / "pages.pdf");

    const std::vector<std::string> rows = linesOf(list({(dir / "pages.pdf").string()}));
    EXPECT_EQ(exitCode, 0) << err;
    ASSERT_EQ(rows.size(), 4u);
    // Reads words separated by blanks, so the widths of the columns don't matter. It relies on the
    // page ranges holding no space.
    const auto firstTwo = [](const std::string &row) {
        std::istringstream words(row);
        std::string pages, object;
        words >> pages >> object;
        return pages + " " + object;
    };
    EXPECT_EQ(firstTwo(rows[2]), "1-12 " + std::to_string(everywhere)) << rows[2];
    EXPECT_EQ(firstTwo(rows[3]), "3,5-7 " + std::to_string(some)) << rows[3];

    const std::vector<std::string> json = linesOf(list({"--json", (dir / "pages.pdf").string()}));
    ASSERT_EQ(json.size(), 2u);
    EXPECT_NE(json[0].find("\"pages\":[1,2,3,4,5,6,7,8,9,10,11,12],"), std::string::npos);
    EXPECT_NE(json[1].find("\"pages\":[3,5,6,7],"), std::string::npos);
}

// A list far longer than a pipe holds: 1,500 images, one per page.
fs::path writeLongList(const fs::path &path) {
    // The length matters: if the whole list fitted into the pipe, the program could finish with
    // status 0 before the reader left, and no SIGPIPE would come.
    PdfBuilder pdf;
    for (int page = 0; page < 1500; ++page) {
        const int image = pdf.addGrayImage(1, 1, std::string(1, static_cast<char>(page)));
        pdf.addPage(PdfBuilder::drawImage("I", 0, 0, 1, 1), {.xobjects = {{"I", image}}});
    }
    pdf.write(path);
    return path;
}

TEST_F(ListCommandTest, AClosedPipeOrAFullDiskEndsTheList) {
    const fs::path pdf = writeLongList(dir / "long.pdf");
    const std::string exe = tt::test::ProgramRunner::quoted(tt::test::ProgramRunner::executable());
    for (const char *form : {"", "--json "}) {
        SCOPED_TRACE(form);
        // The reader goes after one line: the list ends quietly, by SIGPIPE, as the peers do.
        const tt::test::ProgramRun run =
            program.shell("{ " + exe + " list " + form + "'" + pdf.string() +
                              "' 2>err.txt; echo $? >status.txt; } | head -1",
                          {.cwd = dir.path()});
        EXPECT_EQ(linesOf(run.out).size(), 1u) << run.out;
        // The braces make $? the status of the list itself and not of head. 141 is 128 + 13, the
        // shell's way of reporting death by SIGPIPE.
        EXPECT_EQ(tt::test::readFile(dir / "status.txt"), "141\n");
        EXPECT_EQ(tt::test::readFile(dir / "err.txt"), "");
    }
    // Any other write error is said, once, and the run failed.
    const tt::test::ProgramRun full =
        program.shell(exe + " list '" + pdf.string() + "' >/dev/full");
    // Writes to /dev/full fail with ENOSPC, which stands in for a full disk. Comparing the whole
    // of standard error shows that the message comes only once, though the list has 1,500 images.
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err,
              "pdf-image-extractor: the list cannot be written: No space left on device\n");
}

} // namespace
