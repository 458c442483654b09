// The extract subcommand through the real executable, on files built in the test.
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;

namespace {

struct ProcessResult {
    int exitCode = -1;
    std::string out, err;
};

class ExtractCommandTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;

    // Runs the executable with arguments (already quoted for the shell); prefix goes before
    // it in the same shell, for limits.
    ProcessResult run(const std::string &arguments, const std::string &prefix = "") {
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string command = prefix + "'" + std::string(TT_EXE) + "' " + arguments + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(("sh -c \"" + command + "\"").c_str());
        ProcessResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = tt::test::readFile(out);
        result.err = tt::test::readFile(err);
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    // Two pages; images at objects 3 (RGB) and 4 (gray), the first drawn on page 1.
    fs::path samplePdf(const std::string &name = "report.pdf") {
        PdfBuilder pdf;
        const int rgb = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        pdf.addGrayImage(2, 2, PdfBuilder::gradient(2, 2, 1));
        pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", rgb}}});
        pdf.addPage(PdfBuilder::fillRect(0, 0, 1, 0, 0, 50, 50));
        pdf.write(dir / name);
        return dir / name;
    }

    std::set<std::string> filesIn(const fs::path &folder) {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(ExtractCommandTest, WritesPagesAndImagesUnderTheirNamesAndSummarises) {
    const fs::path pdf = samplePdf();
    const ProcessResult r =
        run("extract '" + pdf.string() + "' -o '" + (dir / "out").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "out"),
              (std::set<std::string>{"report-page-001.png", "report-page-002.png",
                                     "report-image-0003.png", "report-image-0004.png"}));
    EXPECT_NE(r.out.find((dir / "out" / "report-page-001.png").string() + "\n"), std::string::npos);
    EXPECT_NE(r.out.find((dir / "out" / "report-image-0004.png").string() + "\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("report.pdf: 2 pages and 2 images written to"), std::string::npos);
}

TEST_F(ExtractCommandTest, OnlyOneKindAndNeverOverwriting) {
    const fs::path pdf = samplePdf();
    const std::string out = (dir / "out").string();
    fs::create_directory(dir / "out");
    tt::test::writeFile(dir / "out" / "report-image-0003.png", "the user's own file");

    ProcessResult r = run("extract '" + pdf.string() + "' -o '" + out + "' --only images");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run("extract '" + pdf.string() + "' -o '" + out + "' --only=images");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run("extract '" + pdf.string() + "' -o '" + out + "' --only pages");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "out"),
              (std::set<std::string>{"report-image-0003.png", "report-image-0003-1.png",
                                     "report-image-0003-2.png", "report-image-0004.png",
                                     "report-image-0004-1.png", "report-page-001.png",
                                     "report-page-002.png"}));
    EXPECT_EQ(tt::test::readFile(dir / "out" / "report-image-0003.png"), "the user's own file");
}

TEST_F(ExtractCommandTest, ExitCodesForUnopenableFilesAndUsageErrors) {
    tt::test::writeFile(dir / "broken.pdf", "no PDF here");
    PdfBuilder locked;
    locked.addPage("");
    locked.encrypt("secret");
    locked.write(dir / "locked.pdf");
    const std::string out = (dir / "out").string();

    for (const char *name : {"broken.pdf", "locked.pdf", "missing.pdf"}) {
        const ProcessResult r = run("extract '" + (dir / name).string() + "' -o '" + out + "'");
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    }
    for (const char *arguments :
         {"extract", "extract a.pdf", "frobnicate", "extract a.pdf -o x --only all"}) {
        const ProcessResult r = run(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    const ProcessResult help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
}

TEST_F(ExtractCommandTest, DamagedFileGivesItsImagesThroughTheRecovery) {
    // The page tree node garbled: the library refuses the file, the recovery rebuilds it.
    std::string bytes = tt::test::readFile(samplePdf("damaged.pdf"));
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    tt::test::writeFile(dir / "damaged.pdf", bytes);

    const ProcessResult r =
        run("extract '" + (dir / "damaged.pdf").string() + "' -o '" + (dir / "out").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "out"),
              (std::set<std::string>{"damaged-image-0003.png", "damaged-image-0004.png"}));
    EXPECT_NE(r.err.find("recovered"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("damaged.pdf: 0 pages and 2 images written to"), std::string::npos);
}

TEST_F(ExtractCommandTest, OutputFolderThatIsAFileIsAFailure) {
    const fs::path pdf = samplePdf();
    tt::test::writeFile(dir / "taken", "x");
    const ProcessResult r =
        run("extract '" + pdf.string() + "' -o '" + (dir / "taken").string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot use"), std::string::npos) << r.err;
}

// A disk that fills up (here: the file size limit) stops the run with exit 1 and leaves no
// partial picture behind.
TEST_F(ExtractCommandTest, FullDiskStopsWithoutPartialFiles) {
    PdfBuilder pdf;
    const std::string noise = PdfBuilder::gradient(400, 400, 3);
    std::string scrambled = noise;
    for (std::size_t i = 0; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ ((i * 2654435761u) >> 13));
    pdf.addRgbImage(400, 400, scrambled); // far above the limit once written
    pdf.addGrayImage(1, 1, "\x20");
    pdf.write(dir / "big.pdf");
    const std::string out = (dir / "out").string();
    fs::create_directory(dir / "out");

    const ProcessResult r = run("extract '" + (dir / "big.pdf").string() + "' -o '" + out + "'",
                                "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err;
    EXPECT_TRUE(filesIn(dir / "out").empty());
}

} // namespace
