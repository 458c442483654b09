// The extract subcommand through the real executable, on files built in the test.
#include <cstdlib>
#include <set>
#include <string>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/DamagedPages.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::PdfBuilder;

namespace {

using tt::test::ProgramRun;
using tt::test::ProgramRunner;

class ExtractCommandTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    ProgramRunner program{dir.path()};

    // Runs the executable with arguments (already quoted for the shell); prefix goes before
    // it in the same shell, for limits.
    ProgramRun run(const std::string &arguments, const std::string &prefix = "") {
        return program.shell(prefix + ProgramRunner::quoted(ProgramRunner::executable()) + " " +
                             arguments);
    }
    // Runs a command line of the shell (a peer tool, say), with its output captured.
    ProgramRun shell(const std::string &commandLine) { return program.shell(commandLine); }

    // Two pages; images at objects 3 (RGB) and 4 (gray), the first drawn on page 1.
    fs::path samplePdf(const std::string &name = "report.pdf") {
        PdfBuilder pdf;
        const int rgb = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        // No page draws this image. Extracting it shows that images are found as objects of the
        // file, while the pages rebuild of recover is expected to leave it out.
        pdf.addGrayImage(2, 2, PdfBuilder::gradient(2, 2, 1));
        // The name in the drawing instruction and the key in xobjects must be the same, or the
        // page would refer to an image its resources do not have.
        pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", rgb}}});
        pdf.addPage(PdfBuilder::fillRect(0, 0, 1, 0, 0, 50, 50));
        // The name may carry subfolders, as in "tree/sub/B.PDF"; the callers that do so create
        // those folders first.
        pdf.write(dir / name);
        return dir / name;
    }

    // Lists one level only, with subfolders named like files. As a set the result does not depend
    // on the order of the directory. The iterator throws when the folder does not exist, so a
    // check that the result is empty also demands that the folder is there.
    std::set<std::string> filesIn(const fs::path &folder) {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(ExtractCommandTest, WritesPagesAndImagesUnderTheirNamesAndSummarises) {
    const fs::path pdf = samplePdf();
    const ProgramRun r = run("extract '" + pdf.string() + "' -o '" + (dir / "out").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "out"),
              (std::set<std::string>{"report-page-001.png", "report-page-002.png",
                                     "report-image-0003.png", "report-image-0004.png"}));
    // Not a terminal: one line per file, then the summary.
    EXPECT_NE(r.out.find("report.pdf: 2 pages and 2 images written to"), std::string::npos);
    EXPECT_NE(r.out.find("1 file: 4 pictures written (2 pages, 2 images); 0 without pictures, 0 "
                         "failed"),
              std::string::npos)
        << r.out;
}

TEST_F(ExtractCommandTest, RecoveredFileSaysHowAndCountsItsPartialImages) {
    // The page tree comes after the images and the file ends inside the second image's data.
    PdfBuilder pdf;
    pdf.omitPageTree();
    pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    PdfBuilder::ImageParams gray;
    gray.width = 4;
    gray.height = 4;
    gray.colorSpace = "/DeviceGray";
    gray.filter = PdfBuilder::ImageParams::Filter::None;
    gray.samples = std::string(16, '\x80');
    pdf.addImage(gray);
    const std::string whole = pdf.build();
    tt::test::writeFile(dir / "cut.pdf",
                        whole.substr(0, whole.find("stream", whole.find("\n4 0 obj")) + 7 + 8));
    const ProgramRun r = run("extract --only images '" + (dir / "cut.pdf").string() + "' -o '" +
                             (dir / "out").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "out"),
              (std::set<std::string>{"cut-image-0003.png", "cut-image-0004.png"}));
    EXPECT_NE(r.out.find("cut.pdf: 0 pages and 2 images written to " + (dir / "out").string() +
                         " (recovered by library repair; 1 partial image whose data ends early)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("(0 pages, 2 images, 1 partial); 0 without pictures, 0 failed, 1 recovered"),
        std::string::npos)
        << r.out;
}

// Pages whose content could not be read in full are written as far as they were read, counted
// in their file's line and in the summary; the file is not failed for them (exit status 0), and
// an intact file's line says nothing of the kind.
TEST_F(ExtractCommandTest, PagesReadInPartAreCountedPerFileAndInTheSummary) {
    using tt::test::DamagedPages;
    PdfBuilder damaged;
    DamagedPages::addCutPage(damaged);
    DamagedPages::addPageWithSyntaxErrors(damaged);
    DamagedPages::addIntactPage(damaged);
    damaged.write(dir / "damaged.pdf");
    tt::test::writeFile(dir / "cut.pdf", DamagedPages::cutInsideLastPage(false));
    const fs::path intact = samplePdf("intact.pdf");
    const ProgramRun r =
        run("extract -j 1 '" + (dir / "damaged.pdf").string() + "' '" + (dir / "cut.pdf").string() +
            "' '" + intact.string() + "' -o '" + (dir / "out").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string folder = (dir / "out").string();
    EXPECT_NE(r.out.find("damaged.pdf: 3 pages and 0 images written to " + folder +
                         " (2 pages could not be read in full)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("cut.pdf: 2 pages and 0 images written to " + folder +
                         " (1 page could not be read in full)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("intact.pdf: 2 pages and 2 images written to " + folder + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("3 files: 9 pictures written (7 pages, 3 not read in full, 2 images); "
                         "0 without pictures, 0 failed"),
              std::string::npos)
        << r.out;
}

// A JPEG whose data ends early makes libjpeg warn. Like the PDF library's own warnings, that
// line is the file's diagnostic: shown with -v among the file's lines, never on its own.
TEST_F(ExtractCommandTest, TheJpegLibrarysWarningsAreTheFilesDiagnostics) {
    const std::string jpeg = PdfBuilder::encodeJpeg(64, 64, 3, PdfBuilder::gradient(64, 64, 3));
    PdfBuilder pdf;
    PdfBuilder::ImageParams cut;
    cut.width = 64;
    cut.height = 64;
    cut.filter = PdfBuilder::ImageParams::Filter::DCT;
    cut.samples = jpeg.substr(0, jpeg.size() * 2 / 3);
    const int image = pdf.addImage(cut);
    pdf.addPage(PdfBuilder::drawImage("Im", 0, 0, 64, 64), {.xobjects = {{"Im", image}}});
    pdf.write(dir / "cut-jpeg.pdf");
    const std::string input = "'" + (dir / "cut-jpeg.pdf").string() + "' -o '";
    const ProgramRun quiet = run("extract --only images " + input + (dir / "a").string() + "'");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const ProgramRun told = run("extract -v --only images " + input + (dir / "b").string() + "'");
    EXPECT_NE(told.err.find("  warning: jpeg: Corrupt JPEG data"), std::string::npos) << told.err;
}

TEST_F(ExtractCommandTest, OnlyOneKindAndNeverOverwriting) {
    const fs::path pdf = samplePdf();
    const std::string out = (dir / "out").string();
    fs::create_directory(dir / "out");
    tt::test::writeFile(dir / "out" / "report-image-0003.png", "the user's own file");

    ProgramRun r = run("extract '" + pdf.string() + "' -o '" + out + "' --only images");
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

    // Each says why in its own words: a locked file is not called damaged.
    for (const auto &[name, why] : {std::pair{"broken.pdf", "Cannot be read as a PDF"},
                                    std::pair{"locked.pdf", "The file needs a password"},
                                    std::pair{"missing.pdf", "Cannot open"}}) {
        const ProgramRun r =
            run("extract '" + (dir / name).string() + "' -o '" + out + "'", "PDF_PASSWORD= ");
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    }
    for (const char *arguments :
         {"extract", "extract a.pdf", "frobnicate", "extract a.pdf -o x --only all",
          "extract a.pdf -o x -f tiff", "extract a.pdf -o x -j 0", "recover a.pdf"}) {
        const ProgramRun r = run(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments;
        // One line that names the problem, and where the help is.
        EXPECT_EQ(r.err.rfind("pdf-image-extractor: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nTry 'pdf-image-extractor --help'.\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const ProgramRun help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
}

// The password of locked files: a file's first line, $PDF_PASSWORD, or --password with a
// warning. A wrong one leaves the file locked: reported as needing a password, not recovered.
TEST_F(ExtractCommandTest, LockedFilesOpenWithThePasswordGiven) {
    PdfBuilder locked;
    locked.addPage(PdfBuilder::fillRect(0, 0, 1, 0, 0, 50, 50));
    locked.encrypt("s3cret pw");
    locked.write(dir / "locked.pdf");
    tt::test::writeFile(dir / "right.txt", "s3cret pw\nsecond line\n");
    tt::test::writeFile(dir / "wrong.txt", "guess\n");
    struct Case {
        const char *name;
        std::string options;
        std::string prefix;
        int exitCode;
        bool warned;
    };
    const std::string file = "'" + (dir / "locked.pdf").string() + "'";
    const Case cases[] = {
        {"file", "--password-file '" + (dir / "right.txt").string() + "'", "PDF_PASSWORD= ", 0,
         false},
        {"variable", "", "PDF_PASSWORD='s3cret pw' ", 0, false},
        {"option", "--password 's3cret pw'", "PDF_PASSWORD= ", 0, true},
        {"file beats variable", "--password-file '" + (dir / "right.txt").string() + "'",
         "PDF_PASSWORD=guess ", 0, false},
        {"wrong", "--password-file '" + (dir / "wrong.txt").string() + "'", "", 1, false},
        {"none", "", "PDF_PASSWORD= ", 1, false},
    };
    for (const Case &c : cases) {
        const fs::path out = dir / ("out-" + std::string(c.name));
        const ProgramRun r =
            run("extract " + c.options + " " + file + " -o '" + out.string() + "'", c.prefix);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << c.name << ": password printed";
        EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << c.name << ": password printed";
        EXPECT_EQ(r.err.find("process list") != std::string::npos, c.warned) << c.name;
        if (c.exitCode == 0) {
            EXPECT_EQ(filesIn(out), (std::set<std::string>{"locked-page-001.png"})) << c.name;
        } else {
            EXPECT_NE(r.err.find("The file needs a password"), std::string::npos)
                << c.name << r.err;
            EXPECT_EQ(r.err.find("recover"), std::string::npos) << c.name << r.err;
        }
    }
    const ProgramRun missing = run("extract --password-file '" + (dir / "nowhere.txt").string() +
                                   "' " + file + " -o '" + (dir / "out").string() + "'");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("The password file \"" + (dir / "nowhere.txt").string() +
                               "\" cannot be read: No such file"),
              std::string::npos)
        << missing.err;
}

TEST_F(ExtractCommandTest, DamagedFileGivesItsImagesThroughTheRecovery) {
    // The page tree node garbled: the library refuses the file, the recovery rebuilds it.
    std::string bytes = tt::test::readFile(samplePdf("damaged.pdf"));
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    tt::test::writeFile(dir / "damaged.pdf", bytes);

    const ProgramRun r =
        run("extract '" + (dir / "damaged.pdf").string() + "' -o '" + (dir / "out").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "out"),
              (std::set<std::string>{"damaged-image-0003.png", "damaged-image-0004.png"}));
    EXPECT_NE(r.out.find("recovered"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("damaged.pdf: 0 pages and 2 images written to"), std::string::npos);
}

// The PDFs recover keeps open in other readers as they are: qpdf finds no damage (exit 0,
// not even a warning) and MuPDF's tool loads every page.
TEST_F(ExtractCommandTest, RecoverKeepsPdfsThatOpenWithoutRepair) {
    for (const bool encrypted : {false, true}) {
        const std::string name = encrypted ? "locked" : "plain";
        PdfBuilder pdf;
        const int rgb = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        pdf.addGrayImage(2, 5, PdfBuilder::gradient(2, 5, 1));
        pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", rgb}}});
        pdf.addPage(PdfBuilder::fillRect(0, 0, 1, 0, 0, 50, 50));
        if (encrypted)
            pdf.encrypt("");
        // The cross-reference table goes; the trailer with the file's keys stays.
        std::string bytes = pdf.build();
        const std::size_t xref = bytes.rfind("\nxref\n") + 1;
        bytes.erase(xref, bytes.find("trailer", xref) - xref);
        tt::test::writeFile(dir / (name + ".pdf"), bytes);
        const fs::path out = dir / ("out-" + name);

        const ProgramRun r =
            run("recover '" + (dir / (name + ".pdf")).string() + "' -o '" + out.string() + "'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string pages = (out / (name + "-rebuilt-pages.pdf")).string();
        const std::string objects = (out / (name + "-rebuilt-objects.pdf")).string();
        EXPECT_EQ(filesIn(out), (std::set<std::string>{name + "-rebuilt-pages.pdf",
                                                       name + "-rebuilt-objects.pdf"}));
        // Only what the pages use goes with them.
        EXPECT_NE(r.out.find(pages + ": 2 pages and 1 image found in it"), std::string::npos)
            << r.out;
        // The images on pages of their own, each page the size of its image.
        EXPECT_NE(r.out.find(objects + ": 2 pages and 2 images found in it"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("saved decrypted") != std::string::npos, encrypted) << r.out;
        for (const std::string &kept : {pages, objects}) {
            const ProgramRun check = shell("qpdf --check '" + kept + "'");
            EXPECT_EQ(check.exitCode, 0) << kept << "\n" << check.out << check.err;
            EXPECT_NE(check.out.find("File is not encrypted"), std::string::npos) << check.out;
            const ProgramRun info = shell("mutool info '" + kept + "'");
            EXPECT_EQ(info.exitCode, 0) << info.err;
            EXPECT_EQ(info.err.find("error"), std::string::npos) << kept << "\n" << info.err;
            EXPECT_NE(info.out.find("Pages: 2"), std::string::npos) << info.out;
        }
        const ProgramRun boxes = shell("mutool pages '" + objects + "'");
        EXPECT_NE(boxes.out.find("<MediaBox l=\"0\" b=\"0\" r=\"4\" t=\"3\" />"), std::string::npos)
            << boxes.out;
        EXPECT_NE(boxes.out.find("<MediaBox l=\"0\" b=\"0\" r=\"2\" t=\"5\" />"), std::string::npos)
            << boxes.out;
    }
}

// An image whose data breaks off half-way, one whose data is no Flate data at all (as when it
// is still encrypted under keys that are gone) and a page whose contents do not parse: the
// kept PDFs hold what decodes and parses, written again, so that qpdf finds nothing to report;
// the image that gives no byte is left out of the objects' pages.
TEST_F(ExtractCommandTest, RecoverWritesDamagedStreamsAgainFromWhatDecodes) {
    PdfBuilder pdf;
    const std::string rows = PdfBuilder::deflate(PdfBuilder::gradient(16, 16, 3));
    PdfBuilder::ImageParams cut;
    cut.width = 16;
    cut.height = 16;
    cut.filter = PdfBuilder::ImageParams::Filter::None;
    cut.samples = rows.substr(0, rows.size() / 2);
    cut.extraEntries = "/Filter /FlateDecode";
    const int broken = pdf.addImage(cut);
    PdfBuilder::ImageParams noise = cut;
    noise.samples = std::string(200, '\x5a');
    const int garbage = pdf.addImage(noise);
    const int whole = pdf.addGrayImage(3, 2, PdfBuilder::gradient(3, 2, 1));
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 40, 40) +
                    PdfBuilder::drawImage("B", 50, 0, 40, 40) +
                    PdfBuilder::drawImage("C", 100, 0, 40, 40),
                {.xobjects = {{"A", broken}, {"B", garbage}, {"C", whole}}});
    // A page whose contents were hit: a stray ")" that no reader parses.
    pdf.addPage("0 0 1 rg 0 0 10 10 re f ) 1 0 0 rg 20 20 10 10 re f\n");
    std::string bytes = pdf.build();
    const std::size_t xref = bytes.rfind("\nxref\n") + 1;
    bytes.erase(xref, bytes.find("trailer", xref) - xref);
    tt::test::writeFile(dir / "damaged.pdf", bytes);
    const fs::path out = dir / "out";

    const ProgramRun r =
        run("recover '" + (dir / "damaged.pdf").string() + "' -o '" + out.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string pages = (out / "damaged-rebuilt-pages.pdf").string();
    const std::string objects = (out / "damaged-rebuilt-objects.pdf").string();
    EXPECT_NE(r.out.find(pages + ": 2 pages and 3 images found in it (2 damaged streams written "
                                 "again from what could be read)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(objects + ": 2 pages and 2 images found in it (1 damaged stream written "
                                   "again from what could be read)"),
              std::string::npos)
        << r.out;
    for (const std::string &kept : {pages, objects}) {
        const ProgramRun check = shell("qpdf --check '" + kept + "'");
        EXPECT_EQ(check.exitCode, 0) << kept << "\n" << check.out << check.err;
    }
    // The broken image keeps its size and the rows that came out.
    const ProgramRun extracted =
        run("extract --only images '" + objects + "' -o '" + (dir / "images").string() + "'");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    std::set<std::string> sizes;
    for (const std::string &name : filesIn(dir / "images")) {
        const QImage image(QString::fromStdString((dir / "images" / name).string()));
        sizes.insert(std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
    EXPECT_EQ(sizes, (std::set<std::string>{"16x16", "3x2"}));
}

// A locked file is recovered only once a password opens it; what is kept is saved decrypted.
TEST_F(ExtractCommandTest, RecoverOfALockedFileRunsOnlyWithItsPassword) {
    PdfBuilder pdf;
    const int rgb = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    const int gray = pdf.addGrayImage(2, 5, PdfBuilder::gradient(2, 5, 1));
    pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", rgb}}});
    pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", gray}}});
    pdf.encrypt("s3cret pw");
    std::string bytes = pdf.build();
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    tt::test::writeFile(dir / "locked.pdf", bytes);
    tt::test::writeFile(dir / "right.txt", "s3cret pw\n");
    tt::test::writeFile(dir / "wrong.txt", "guess\n");
    const struct {
        const char *name;
        std::string options;
        int exitCode;
    } cases[] = {
        {"right", "--password-file '" + (dir / "right.txt").string() + "'", 0},
        {"wrong", "--password-file '" + (dir / "wrong.txt").string() + "'", 1},
        {"none", "", 1},
    };
    for (const auto &c : cases) {
        const fs::path out = dir / ("out-" + std::string(c.name));
        const ProgramRun r = run("recover " + c.options + " '" + (dir / "locked.pdf").string() +
                                     "' -o '" + out.string() + "'",
                                 "PDF_PASSWORD= ");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
        EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos) << c.name;
        // What the library said of the damage is for -v only.
        EXPECT_EQ(r.err.find("repair"), std::string::npos) << c.name << r.err;
        if (c.exitCode != 0) {
            EXPECT_NE(r.err.find("The file needs a password"), std::string::npos)
                << c.name << r.err;
            EXPECT_TRUE(filesIn(out).empty()) << c.name;
            continue;
        }
        EXPECT_EQ(filesIn(out), (std::set<std::string>{"locked-rebuilt-objects.pdf"})) << r.out;
        EXPECT_NE(r.out.find("2 pages and 2 images found in it (saved decrypted: the source is "
                             "encrypted)"),
                  std::string::npos)
            << r.out;
        // The kept copy opens without the password.
        const ProgramRun images =
            run("extract --only images '" + (out / "locked-rebuilt-objects.pdf").string() +
                    "' -o '" + (dir / "images").string() + "'",
                "PDF_PASSWORD= ");
        EXPECT_EQ(images.exitCode, 0) << images.err;
        EXPECT_EQ(filesIn(dir / "images").size(), 2u);
    }
}

TEST_F(ExtractCommandTest, RecoverOnAFullDiskSaysSo) {
    PdfBuilder pdf;
    pdf.damageXref(PdfBuilder::XrefDamage::NoXref);
    std::string noise = PdfBuilder::gradient(300, 300, 3);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(noise[i] ^ ((i * 2654435761u) >> 13));
    pdf.addRgbImage(300, 300, noise);
    pdf.write(dir / "big.pdf");
    const ProgramRun r =
        run("recover '" + (dir / "big.pdf").string() + "' -o '" + (dir / "out").string() + "'",
            "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the pages rebuild stopped: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("gave no PDF"), std::string::npos) << r.err;
    EXPECT_TRUE(filesIn(dir / "out").empty());
}

TEST_F(ExtractCommandTest, OutputFolderThatIsAFileIsAFailure) {
    const fs::path pdf = samplePdf();
    tt::test::writeFile(dir / "taken", "x");
    const ProgramRun r =
        run("extract '" + pdf.string() + "' -o '" + (dir / "taken").string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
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

    const ProgramRun r = run("extract '" + (dir / "big.pdf").string() + "' -o '" + out + "'",
                             "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Saving stopped: Cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(filesIn(dir / "out").empty());
}

// A folder tree and single files in one call, worked on in parallel, in every format: every
// PDF found (extension in any case, at any depth) gives its pictures, decodable, under the
// same names as in the wizard; two PDFs of the same name keep all their pictures.
TEST_F(ExtractCommandTest, FoldersAndFilesInParallelInEveryFormat) {
    fs::create_directories(dir / "tree/sub/deeper");
    samplePdf("tree/a.pdf");
    samplePdf("tree/sub/B.PDF");
    samplePdf("tree/sub/deeper/a.pdf");
    tt::test::writeFile(dir / "tree/notes.pdf.txt", "not a PDF");
    const fs::path single = samplePdf("single.pdf");
    for (const char *format : {"png", "jpeg", "bmp", "gif"}) {
        const std::string ext = std::string(format) == "jpeg" ? "jpg" : format;
        const fs::path out = dir / ("out-" + ext);
        const ProgramRun r =
            run("extract -j 3 -f " + std::string(format) + " '" + (dir / "tree").string() + "' '" +
                single.string() + "' -o '" + out.string() + "' --only images");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::set<std::string> names = filesIn(out);
        EXPECT_EQ(names.size(), 8u) << format;
        for (const char *expected : {"a-image-0003.", "a-image-0003-1.", "B-image-0004.",
                                     "single-image-0003.", "single-image-0004."})
            EXPECT_TRUE(names.count(expected + ext)) << expected << ext;
        for (const std::string &name : names)
            EXPECT_FALSE(QImage(QString::fromStdString((out / name).string())).isNull()) << name;
        EXPECT_NE(r.out.find("4 files: 8 pictures written"), std::string::npos) << r.out;
    }
}

TEST_F(ExtractCommandTest, BesideSourceQuietAndAFailedFileAmongGoodOnes) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    samplePdf("a/one.pdf");
    samplePdf("b/two.pdf");
    tt::test::writeFile(dir / "b/text.pdf", "no PDF here");
    const ProgramRun r = run("extract --beside-source --quiet --only pages '" +
                             (dir / "a").string() + "' '" + (dir / "b").string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("text.pdf"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(dir / "a"),
              (std::set<std::string>{"one.pdf", "one-page-001.png", "one-page-002.png"}));
    EXPECT_TRUE(filesIn(dir / "b").count("two-page-002.png"));
}

TEST_F(ExtractCommandTest, RecoverKeepsWhatOpensAndNeverReplaces) {
    std::string bytes = tt::test::readFile(samplePdf("damaged.pdf"));
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    tt::test::writeFile(dir / "damaged.pdf", bytes);
    const std::string out = (dir / "rebuilt").string();
    ProgramRun r = run("recover '" + (dir / "damaged.pdf").string() + "' -o '" + out + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The page tree node is garbled and the pages name it as their parent: no page of the
    // pages rebuild loads, so that copy would open nowhere and is not kept.
    EXPECT_EQ(filesIn(dir / "rebuilt"), (std::set<std::string>{"damaged-rebuilt-objects.pdf"}));
    EXPECT_NE(r.out.find("damaged.pdf: the pages rebuild holds no page that opens; nothing kept"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("damaged-rebuilt-objects.pdf: 2 pages and 2 images found in it"),
              std::string::npos)
        << r.out;
    // A second run never replaces the first one's files; the rebuilt PDF opens by itself.
    r = run("recover '" + (dir / "damaged.pdf").string() + "' -o '" + out + "'");
    EXPECT_TRUE(filesIn(dir / "rebuilt").count("damaged-rebuilt-objects-1.pdf"));
    r = run("extract --only images '" + (dir / "rebuilt/damaged-rebuilt-objects.pdf").string() +
            "' -o '" + (dir / "images").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "images").size(), 2u);

    tt::test::writeFile(dir / "empty.pdf", "nothing");
    r = run("recover '" + (dir / "empty.pdf").string() + "' -o '" + out + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("nothing to rebuild"), std::string::npos) << r.err;
}

} // namespace

// With -f original a JPEG image is its own stream, the rest PNG, and the manifest names each
// file's real type.
TEST_F(ExtractCommandTest, OriginalFormatKeepsStoredJpegsAndTellsTheManifestEachType) {
    const std::string jpeg = PdfBuilder::encodeJpeg(8, 6, 3, PdfBuilder::gradient(8, 6, 3));
    PdfBuilder pdf;
    const int photo = pdf.addImage({.width = 8,
                                    .height = 6,
                                    .samples = jpeg,
                                    .filter = tt::test::PdfImageParams::Filter::DCT});
    pdf.addGrayImage(2, 2, PdfBuilder::gradient(2, 2, 1));
    pdf.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", photo}}});
    pdf.write(dir / "mixed.pdf");
    const fs::path out = dir / "out", manifest = dir / "manifest.jsonl";
    const ProgramRun r = run("extract -f original --manifest '" + manifest.string() + "' '" +
                             (dir / "mixed.pdf").string() + "' -o '" + out.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(out), (std::set<std::string>{"mixed-page-001.png", "mixed-image-0003.jpg",
                                                   "mixed-image-0004.png"}));
    EXPECT_EQ(tt::test::readFile(out / "mixed-image-0003.jpg"), jpeg);
    const std::string lines = tt::test::readFile(manifest);
    for (const char *expected :
         {"mixed-image-0003.jpg\",\"width\":8,\"height\":6,\"format\":\"jpg\"",
          "mixed-image-0004.png\",\"width\":2,\"height\":2,\"format\":\"png\"",
          "mixed-page-001.png\",\"width\":200,\"height\":200,\"format\":\"png\""})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
}
