// Pictures against the memory bound, through the real executable: a huge image written in
// bands within a small peak, and the pictures that would need more than --max-image-memory.
#include <cstdlib>
#include <set>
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' shadow memory and quarantine count in the peak too.
constexpr long kPeakBoundKb = 400 * 1024;
#else
constexpr long kPeakBoundKb = 100 * 1024;
#endif

class MemoryBoundTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;

    ProgramRunner program{dir.path()};

    // Runs the executable as a child and takes its peak (peakKb, its largest resident set)
    // from the kernel's account of it.
    ProgramRun run(const std::vector<std::string> &arguments) {
        return program.run(arguments, {}, std::chrono::seconds(240));
    }

    std::set<std::string> filesIn(const fs::path &folder) {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static std::string imageEntries(int w, int h, const std::string &more = {}) {
        return "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
               std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 " + more;
    }
};

// 20000 x 17895 RGB pixels of zeros (1 GB decoded) in a stream of about 1 MB:
// written as a PNG of that size by a process that never holds more than a band of it.
TEST_F(MemoryBoundTest, HugeImageIsWrittenInBandsWithinTheBound) {
    const int w = 20000, h = 17895;
    PdfBuilder pdf;
    const int im = pdf.addStream(imageEntries(w, h, "/Filter /FlateDecode"),
                                 PdfBuilder::deflateZeros(std::uint64_t{3} * w * h));
    pdf.addPage(PdfBuilder::drawImage("Im", 0, 0, 200, 179), {.xobjects = {{"Im", im}}});
    pdf.write(dir / "huge.pdf");

    const ProgramRun r = run({"extract", "--only", "images", "-q", "-o", (dir / "out").string(),
                              (dir / "huge.pdf").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(r.peakKb, 0);
    EXPECT_LT(r.peakKb, kPeakBoundKb) << "peak " << r.peakKb / 1024 << " MB";
    const std::string png = tt::test::readFile(dir / "out" / "huge-image-0003.png");
    ASSERT_GT(png.size(), 33u);
    // IHDR: width, height, 8 bits, RGB (an opaque image needs no alpha).
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), static_cast<unsigned>(w));
    EXPECT_EQ(be32(20), static_cast<unsigned>(h));
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
}

// An image that must be decoded whole (a colour-key mask needs all its samples) and needs more
// than the bound is reported and left out; the file's other images are written, one of them
// larger than the bound but written in bands; the exit status tells that something was left.
TEST_F(MemoryBoundTest, PictureAboveTheBoundIsReportedAndSkipped) {
    PdfBuilder pdf;
    const int small = pdf.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
    const int keyed = pdf.addImage({.width = 1200,
                                    .height = 1000,
                                    .samples = PdfBuilder::solid(1200, 1000, "\x10\x20\x30"),
                                    .extraEntries = "/Mask [0 20 0 40 0 60]"});
    const int streamed = pdf.addRgbImage(2000, 2000, PdfBuilder::solid(2000, 2000, "\x40\x50\x60"));
    pdf.addPage(PdfBuilder::drawImage("A", 0, 0, 10, 10) +
                    PdfBuilder::drawImage("B", 10, 10, 10, 10) +
                    PdfBuilder::drawImage("C", 20, 20, 10, 10),
                {.xobjects = {{"A", small}, {"B", keyed}, {"C", streamed}}});
    pdf.write(dir / "mixed.pdf");

    const ProgramRun r = run({"extract", "--only", "images", "-v", "--max-image-memory", "8M", "-o",
                              (dir / "out").string(), (dir / "mixed.pdf").string()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(filesIn(dir / "out"),
              (std::set<std::string>{"mixed-image-" + std::string(small < 10 ? "000" : "00") +
                                         std::to_string(small) + ".png",
                                     "mixed-image-" + std::string(streamed < 10 ? "000" : "00") +
                                         std::to_string(streamed) + ".png"}));
    EXPECT_NE(r.out.find("mixed.pdf: 0 pages and 2 images written to"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 picture too large for the memory bound, left out"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("image " + std::to_string(keyed) + " left out: it needs about"),
              std::string::npos)
        << r.err;

    // At 2400 pixels per inch the page needs far more than 8 MiB: PNG takes it in bands, with a
    // peak far below the whole render's 170 MB; BMP would take it whole.
    const ProgramRun banded =
        run({"extract", "--only", "pages", "--dpi", "2400", "--max-image-memory", "8M", "-o",
             (dir / "banded").string(), (dir / "mixed.pdf").string()});
    EXPECT_EQ(banded.exitCode, 0) << banded.out << banded.err;
    EXPECT_EQ(filesIn(dir / "banded"), (std::set<std::string>{"mixed-page-001.png"}));
    EXPECT_LT(banded.peakKb, kPeakBoundKb) << "peak " << banded.peakKb / 1024 << " MB";
    // Under a bound smaller than a band of the usual size, the bands follow the bound.
    const ProgramRun narrow =
        run({"extract", "--only", "pages", "--dpi", "2400", "--max-image-memory", "2M", "-o",
             (dir / "narrow").string(), (dir / "mixed.pdf").string()});
    EXPECT_EQ(narrow.exitCode, 0) << narrow.out << narrow.err;
    EXPECT_EQ(filesIn(dir / "narrow"), (std::set<std::string>{"mixed-page-001.png"}));
    const ProgramRun pages =
        run({"extract", "--only", "pages", "--dpi", "2400", "-f", "bmp", "--max-image-memory", "8M",
             "-o", (dir / "pages").string(), (dir / "mixed.pdf").string()});
    EXPECT_EQ(pages.exitCode, 1) << pages.out << pages.err;
    EXPECT_TRUE(filesIn(dir / "pages").empty());
    EXPECT_NE(pages.err.find("mixed.pdf: 1 picture left out: it needs more memory than the "
                             "bound of 8 MiB."),
              std::string::npos)
        << pages.err;
}

// Workers that each need most of the bound take turns instead of passing it together or
// refusing: every file's picture is written.
TEST_F(MemoryBoundTest, WorkersShareTheBound) {
    std::vector<std::string> args{"extract",
                                  "--only",
                                  "images",
                                  "-q",
                                  "-j",
                                  "4",
                                  "--max-image-memory",
                                  "20M",
                                  "-o",
                                  (dir / "out").string()};
    for (int i = 0; i < 4; ++i) {
        PdfBuilder pdf;
        const int keyed = pdf.addImage({.width = 1200,
                                        .height = 1000,
                                        .samples = PdfBuilder::solid(1200, 1000, "\x10\x20\x30"),
                                        .extraEntries = "/Mask [0 20 0 40 0 60]"});
        pdf.addPage(PdfBuilder::drawImage("B", 10, 10, 10, 10), {.xobjects = {{"B", keyed}}});
        const fs::path file = dir / ("keyed-" + std::to_string(i) + ".pdf");
        pdf.write(file);
        args.push_back(file.string());
    }
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(dir / "out").size(), 4u);
}

} // namespace
