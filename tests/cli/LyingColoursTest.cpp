// The real executable on files whose colour spaces, profiles, placements and tiles lie, with
// every option that reads them: each run ends within a ceiling only a hang crosses, within its
// memory bound, and goes on to the honest file after it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "ProgramRunner.h"
#include "support/TempDir.h"
#include "support/hostile/RawPdf.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::hostile::RawPdf;

namespace {

// Applies to each run of the program separately, so one hostile file may take up to four times
// this long over its four modes.
constexpr auto kCeiling = 60s;
// The run's bound below and the program around it.
constexpr long kPeakKiB = 512L * 1024;

std::string be32(std::uint32_t v) {
    // ICC numbers are big-endian: 160 becomes 00 00 00 A0. The braces build the string from four
    // characters, so zero bytes are kept, where a C string would end at the first.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// An ICC header that says size, space and tagCount, followed by one tag entry pointing at
// offset with length bytes, and a few bytes of "data".
std::string profile(std::uint32_t size, const char *space, std::uint32_t tagCount,
                    std::uint32_t offset, std::uint32_t length) {
    // space must be exactly four characters, as in "RGB " with its blank, or the fields after it
    // move. The result is 164 bytes whatever size claims: 128 of header, 4 for the count, 12 for
    // the entry and 20 of data, which start at offset 144.
    std::string p = be32(size) + "lcms" + be32(0x04300000) + "mntr" + space + "XYZ ";
    // Pads to offset 36, where readers look for the signature "acsp". Without it in place a reader
    // could reject the profile before it reached the lying tag table.
    p.resize(36, '\0');
    p += "acsp";
    p.resize(128, '\0');
    p += be32(tagCount) + "rXYZ" + be32(offset) + be32(length) + "XYZ " + std::string(16, '\x7f');
    return p;
}

std::string stream(const std::string &entries, const std::string &data) {
    return RawPdf::streamBody(entries, data);
}

struct Case {
    std::string name;
    std::string colourSpace; // the image's /ColorSpace
    int components = 3;      // samples a pixel in its data
    std::string placement;   // the cm that draws it
    // Further objects by number. The page built by onePage uses 1 to 5, so these start at 6.
    std::vector<std::pair<int, std::string>> extra;
    // Spliced in just before the catalog's closing brackets.
    std::string catalogExtra;
};

// One page drawing one 4 x 4 image, its samples from a fixed seed.
std::string onePage(const Case &c) {
    RawPdf pdf;
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R " + c.catalogExtra + ">>");
    pdf.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject "
               "<< /Im0 5 0 R >> >> /Contents 4 0 R >>");
    pdf.set(4, stream("", "q " + c.placement + " cm /Im0 Do Q"));
    // The standard fixes this generator's sequence for a seed, so a failing case gets the same
    // samples when it is run again.
    std::mt19937 random(20270101);
    // 4 x 4 pixels of one byte a sample: 48 bytes for three components, 64 for four. The amount of
    // data is right for components, so what lies is the colour space or the placement around it.
    std::string samples(static_cast<std::size_t>(16 * c.components), '\0');
    for (char &s : samples)
        s = static_cast<char>(random() & 0xff);
    pdf.set(5, stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                      "/ColorSpace " +
                          c.colourSpace,
                      samples));
    for (const auto &[num, body] : c.extra)
        pdf.set(num, body);
    return pdf.withTable({});
}

// Pieces edge to edge whose sides claim what their data never holds, placed from a seed.
std::string lyingTiles(unsigned seed) {
    std::mt19937 random(seed);
    RawPdf pdf;
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    const int count = 2 + static_cast<int>(random() % 40);
    // The two largest sides multiply past 32 bits: 0x40000000 squared is 2^60. Even a 100 x 100
    // piece would need 10,000 bytes, while the data below has at most 399.
    const std::uint32_t sides[] = {1, 2, 7, 100, 0x40000000u, 0x7fffffffu};
    const double heights[] = {1, 2, 0.5, 10};
    std::string names, content;
    double y = 0;
    for (int i = 0; i < count; ++i) {
        // Starts at 10 to stay clear of objects 1 to 4. With at most 41 pieces the last number is
        // 50.
        const int num = 10 + i;
        names += "/T" + std::to_string(i) + " " + std::to_string(num) + " 0 R ";
        const std::string data(random() % 400, static_cast<char>(i));
        pdf.set(num, stream("/Type /XObject /Subtype /Image /Width " +
                                std::to_string(sides[random() % 6]) + " /Height " +
                                std::to_string(sides[random() % 6]) +
                                " /BitsPerComponent 8 /ColorSpace /DeviceGray",
                            data));
        const double h = heights[random() % 4];
        // Every piece is 100 points wide and starts at x = 0, with y at the top of the one before,
        // so the pieces touch without a gap as those of a sliced picture do. At most 41 * 10 = 410
        // points are stacked, well inside the page.
        content += "q 100 0 0 " + std::to_string(h) + " 0 " + std::to_string(y) + " cm /T" +
                   std::to_string(i) + " Do Q\n";
        y += h;
    }
    // Written after the loop, because the resources need the names of all pieces.
    pdf.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Resources << /XObject "
               "<< " +
                   names + ">> >> /Contents 4 0 R >>");
    pdf.set(4, stream("", content));
    return pdf.withTable({});
}

struct HostileFile {
    std::string name;
    std::string bytes;
};

std::vector<HostileFile> hostileFiles() {
    // A plain 100 x 100 point placement, used where only the colours are to lie.
    const std::string upright = "100 0 0 100 50 50";
    const std::string rgbIcc = "[/ICCBased 6 0 R]";
    // Always object 6, the number that rgbIcc refers to. The tint functions below take the same
    // number, so a case can use one or the other.
    const auto icc = [](const std::string &bytes, int n, const std::string &more = "") {
        return std::pair{6, stream("/N " + std::to_string(n) + " " + more, bytes)};
    };
    const auto tint = [](const std::string &fn) { return std::pair{6, fn}; };
    // Left open on purpose: each case appends the profile's value and the closing brackets.
    const std::string outputIntent =
        "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX /DestOutputProfile ";
    // Each case aims at one way of trusting a number. For "icc-tag-size", offset 144 plus length
    // 0xfffffff0 wraps to 128 in 32 bits and would pass a naive check against 160.
    // "icc-alternate-loop" sends object 6 to 7 and back. The function in "separation-recursive"
    // lists itself twice, so following it doubles the work at each level. "indexed-short-palette"
    // promises 256 colours, 768 bytes, and holds 3. The singular placements have no inverse.
    const std::vector<Case> cases = {
        {"icc-tag-count", rgbIcc, 3, upright, {icc(profile(160, "RGB ", 0xffffffffu, 132, 20), 3)}},
        {"icc-tag-past-end",
         rgbIcc,
         3,
         upright,
         {icc(profile(160, "RGB ", 1, 0x7ffffff0u, 20), 3)}},
        {"icc-tag-size", rgbIcc, 3, upright, {icc(profile(160, "RGB ", 1, 144, 0xfffffff0u), 3)}},
        {"icc-declares-4g", rgbIcc, 3, upright, {icc(profile(0xffffffffu, "RGB ", 1, 144, 20), 3)}},
        {"icc-cmyk-on-rgb", rgbIcc, 3, upright, {icc(profile(160, "CMYK", 1, 144, 20), 3)}},
        {"icc-rgb-on-cmyk", rgbIcc, 4, upright, {icc(profile(160, "RGB ", 1, 144, 20), 4)}},
        {"icc-n-huge", rgbIcc, 3, upright, {icc(profile(160, "RGB ", 1, 144, 20), 1000000)}},
        {"icc-alternate-loop",
         rgbIcc,
         3,
         upright,
         {icc("junk", 3, "/Alternate [/ICCBased 7 0 R]"),
          {7, stream("/N 3 /Alternate [/ICCBased 6 0 R]", "junk")}}},
        {"intent-not-stream", "/DeviceCMYK", 4, upright, {}, outputIntent + "42 >>] "},
        {"intent-huge",
         "/DeviceCMYK",
         4,
         upright,
         {{6, "<< /N 4 /Length 4000000000 >>\nstream\n" + profile(160, "CMYK", 1, 144, 20) +
                  "\nendstream"}},
         outputIntent + "6 0 R >>] "},
        {"lab-range-inverted", "[/Lab << /WhitePoint [0.95 1 1.09] /Range [100 -100 100 -100] >>]",
         3, upright},
        {"lab-range-huge",
         "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-1e300 1e300 -3.4e39 3.4e39] >>]", 3, upright},
        {"lab-white-zero", "[/Lab << /WhitePoint [0 0 0] >>]", 3, upright},
        {"calrgb-matrix-zero",
         "[/CalRGB << /WhitePoint [0.95 1 1.09] /Matrix [0 0 0 0 0 0 0 0 0] /Gamma [0 -1 1e30] >>]",
         3, upright},
        {"calgray-gamma-negative", "[/CalGray << /WhitePoint [0 0 0] /Gamma -5 >>]", 1, upright},
        {"separation-recursive",
         "[/Separation /Spot /DeviceCMYK 6 0 R]",
         1,
         upright,
         {tint("<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R 6 0 R] /Bounds [0.5] "
               "/Encode [0 1 0 1] >>")}},
        {"separation-sampled-huge",
         "[/Separation /Spot /DeviceRGB 6 0 R]",
         1,
         upright,
         {{6, stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2000000000] "
                     "/BitsPerSample 8",
                     std::string(6, '\0'))}}},
        {"indexed-short-palette", "[/Indexed /DeviceRGB 255 <0000FF>]", 1, upright},
        {"indexed-over-lying-icc",
         "[/Indexed [/ICCBased 6 0 R] 200 <00FF>]",
         1,
         upright,
         {icc(profile(160, "CMYK", 0xffffffffu, 132, 20), 4)}},
        {"upright-singular", "/DeviceRGB", 3, "0 0 0 0 50 50"},
        {"upright-rank-one", "/DeviceRGB", 3, "100 100 100 100 0 0"},
        {"upright-huge", "/DeviceRGB", 3, "1e38 0 0 -1e38 0 0"},
        {"upright-tiny-turned", "/DeviceRGB", 3, "0 1e-38 -1e-38 0 0 0"},
    };
    std::vector<HostileFile> files;
    for (const Case &c : cases)
        files.push_back({c.name, onePage(c)});
    for (unsigned seed = 0; seed < 6; ++seed)
        files.push_back({"tiles-" + std::to_string(seed), lyingTiles(seed)});
    return files;
}

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const HostileFile &file, std::ostream *out) {
    *out << file.name;
}

class LyingColoursTest : public ::testing::TestWithParam<HostileFile> {
protected:
    tt::test::TempDir dir;
    tt::test::ProgramRunner program{dir.path()};
};

TEST_P(LyingColoursTest, EndsAndGoesOnToTheNextFile) {
    const fs::path pdf = dir / (GetParam().name + ".pdf");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(pdf, std::ios::binary) << GetParam().bytes;
    const fs::path honest = dir / "honest.pdf";
    std::ofstream(honest, std::ios::binary)
        << onePage({"honest", "/DeviceRGB", 3, "0 100 -100 0 150 50"});

    // Between them the extract modes turn on joining, turning upright and each way of treating
    // colours, all under a 64M image limit. The list mode only describes the images.
    const std::vector<std::vector<std::string>> modes = {
        {"extract", "--upright", "--join-tiles", "--max-image-memory", "64M"},
        {"extract", "--keep-icc", "--upright", "-f", "original", "--max-image-memory", "64M"},
        {"extract", "--colour", "plain", "--join-tiles", "-f", "jpeg", "--max-image-memory", "64M"},
        {"list", "--json"},
    };
    int tag = 0;
    // A copy, since the output folder and the files are appended to it.
    for (std::vector<std::string> argv : modes) {
        const bool extract = argv.front() == "extract";
        if (extract) {
            // Each extract run gets a folder of its own, 1 to 3, so no run meets the pictures of
            // the one before.
            argv.push_back("-o");
            argv.push_back((dir / std::to_string(++tag)).string());
        }
        argv.push_back(pdf.string());
        // Last on purpose: a result for this file proves that the run got past the hostile one.
        argv.push_back(honest.string());
        const tt::test::ProgramRun run =
            program.run(argv, {.environment = {"TMPDIR=" + dir.path().string()}}, kCeiling);
        SCOPED_TRACE(argv.front() + " " + argv[1]);
        ASSERT_TRUE(run.finished) << "still running after the ceiling";
        EXPECT_FALSE(run.signaled) << "signal " << run.signal << "\n" << run.err;
        // Both are fine, because a lying file may still yield a picture or may be reported as
        // failed. Only a status outside these two is an error.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.out << run.err;
        if (extract) {
            EXPECT_NE(run.out.find("honest.pdf: 1 page and 1 image written"), std::string::npos)
                << run.out << run.err;
        } else {
            EXPECT_NE(run.out.find("honest.pdf"), std::string::npos) << run.out;
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // On Linux ru_maxrss is in KiB and, for children, is the peak of the largest one waited for,
    // not their sum. It covers the whole life of the test process, so a big child of an earlier
    // test in the same process counts here too.
    EXPECT_LT(usage.ru_maxrss, kPeakKiB);
}

INSTANTIATE_TEST_SUITE_P(Hostile, LyingColoursTest, ::testing::ValuesIn(hostileFiles()),
                         [](const ::testing::TestParamInfo<HostileFile> &info) {
                             // gtest accepts only letters, digits and underscores here, so
                             // "icc-tag-count" becomes "icc_tag_count". Names must still differ
                             // after the replacement.
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
