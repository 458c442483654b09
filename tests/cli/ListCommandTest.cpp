// The list subcommand through the real executable, on files built in the test.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "cli/JsonLine.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::linesOf;
using tt::test::PdfBuilder;

namespace {

class ListCommandTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;
    tt::test::ProgramRunner program{dir.path()};
    int exitCode = -1;
    std::string err;

    std::string list(std::vector<std::string> arguments,
                     std::vector<std::string> environment = {"PDF_PASSWORD"}) {
        arguments.insert(arguments.begin(), "list");
        const tt::test::ProgramRun run =
            program.run(arguments, {.environment = environment}, std::chrono::seconds(60));
        exitCode = run.finished && !run.signaled ? run.exitCode : -1;
        err = run.err;
        return run.out;
    }

    // Page 1 draws the CMYK image 5 (8x4, at 16x8 points) and an inline RGB image; object 3,
    // a gray soft mask, belongs to image 4, which no page draws.
    fs::path fixture() {
        PdfBuilder pdf;
        pdf.addRgbImageWithSoftMask(2, 2, PdfBuilder::gradient(2, 2, 3), "\x01\x40\x80\xff");
        const int cmyk = pdf.addCmykImage(8, 4, PdfBuilder::gradient(8, 4, 4));
        pdf.addPage(PdfBuilder::drawImage("C", 0, 0, 16, 8) +
                        PdfBuilder::inlineImage(1, 1, "/RGB", "\x01\x02\x03", 0, 0, 72, 72),
                    {.xobjects = {{"C", cmyk}}});
        pdf.write(dir / "fixture.pdf");
        return dir / "fixture.pdf";
    }
};

TEST_F(ListCommandTest, JsonLinesCarryEveryFieldOfEachImage) {
    const fs::path pdf = fixture();
    const std::string cmykSize =
        std::to_string(PdfBuilder::deflate(PdfBuilder::gradient(8, 4, 4)).size());
    const std::string rgbSize =
        std::to_string(PdfBuilder::deflate(PdfBuilder::gradient(2, 2, 3)).size());
    const std::string maskSize = std::to_string(PdfBuilder::deflate("\x01\x40\x80\xff").size());
    const std::string file = "{\"file\":\"" + pdf.string() + "\",";
    const std::vector<std::string> expected = {
        file +
            "\"pages\":[1],\"object\":5,\"inline\":null,\"type\":\"image\",\"width\":8,"
            "\"height\":4,\"color_space\":\"DeviceCMYK\",\"components\":4,"
            "\"bits_per_component\":8,\"filters\":[\"FlateDecode\"],\"stored_size\":" +
            cmykSize +
            ",\"x_ppi\":36,\"y_ppi\":36,\"soft_mask\":null,\"mask\":null,\"mask_object\":null}",
        file + "\"pages\":[1],\"object\":null,\"inline\":1,\"type\":\"image\",\"width\":1,"
               "\"height\":1,\"color_space\":\"DeviceRGB\",\"components\":3,"
               "\"bits_per_component\":8,\"filters\":[],\"stored_size\":3,\"x_ppi\":1,"
               "\"y_ppi\":1,\"soft_mask\":null,\"mask\":null,\"mask_object\":null}",
        file +
            "\"pages\":[],\"object\":3,\"inline\":null,\"type\":\"smask\",\"width\":2,"
            "\"height\":2,\"color_space\":\"DeviceGray\",\"components\":1,"
            "\"bits_per_component\":8,\"filters\":[\"FlateDecode\"],\"stored_size\":" +
            maskSize +
            ",\"x_ppi\":null,\"y_ppi\":null,\"soft_mask\":null,\"mask\":null,\"mask_object\":null}",
        file +
            "\"pages\":[],\"object\":4,\"inline\":null,\"type\":\"image\",\"width\":2,"
            "\"height\":2,\"color_space\":\"DeviceRGB\",\"components\":3,"
            "\"bits_per_component\":8,\"filters\":[\"FlateDecode\"],\"stored_size\":" +
            rgbSize +
            ",\"x_ppi\":null,\"y_ppi\":null,\"soft_mask\":3,\"mask\":null,\"mask_object\":null}",
    };
    EXPECT_EQ(linesOf(list({"--json", pdf.string()})), expected);
    EXPECT_EQ(exitCode, 0) << err;
}

// A file name that is no UTF-8 goes readable, each stray byte replaced, with its raw bytes in
// base64 beside it: every line stays valid JSON.
TEST_F(ListCommandTest, JsonLinesOfANameThatIsNoUtf8StayValid) {
    const fs::path pdf = dir / "caf\xe9.pdf";
    fs::rename(fixture(), pdf);
    const std::vector<std::string> got = linesOf(list({"--json", pdf.string()}));
    ASSERT_EQ(got.size(), 4u) << err;
    const std::string readable = (dir / "caf\xef\xbf\xbd.pdf").string();
    for (const std::string &line : got) {
        EXPECT_TRUE(tt::cli::JsonLine::isUtf8(line)) << line;
        const auto parsed = tt::cli::JsonLine::parse(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(parsed->at("file"), readable);
        EXPECT_EQ(tt::cli::JsonLine::path(*parsed, "file"), pdf.string());
    }
}

TEST_F(ListCommandTest, TableHasAHeaderAndAlignedColumns) {
    const std::vector<std::string> rows = linesOf(list({fixture().string()}));
    EXPECT_EQ(exitCode, 0) << err;
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].rfind("page object type  width height color comp bpc filter", 0), 0u)
        << rows[0];
    EXPECT_EQ(rows[1], std::string(rows[0].size(), '-'));
    // Numbers end under the end of their heading: the height column ends at the same place.
    const std::size_t heightEnd = rows[0].find("height") + 6;
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_NE(rows[i][heightEnd - 1], ' ') << rows[i];
    EXPECT_EQ(rows[2].rfind("1         5 image     8      4 cmyk", 0), 0u) << rows[2];
    EXPECT_NE(rows[3].find("inline"), std::string::npos);
    // An undrawn image and its mask: no page, no resolution.
    EXPECT_EQ(rows[4].rfind("-         3 smask", 0), 0u) << rows[4];
    EXPECT_NE(rows[5].find("    -     - yes   no"), std::string::npos) << rows[5];
}

TEST_F(ListCommandTest, FailuresAreNamedAndTheOtherFilesStillListed) {
    PdfBuilder locked;
    locked.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
    locked.encrypt("secret");
    locked.write(dir / "locked.pdf");
    tt::test::writeFile(dir / "notes.pdf", "not a pdf\n");
    const fs::path good = fixture();

    const std::string out =
        list({(dir / "locked.pdf").string(), (dir / "notes.pdf").string(), good.string()});
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(err.find("locked.pdf: the file needs a password"), std::string::npos) << err;
    EXPECT_NE(err.find("notes.pdf: cannot be read as a PDF"), std::string::npos) << err;
    EXPECT_NE(out.find(good.string() + ":\npage object"), std::string::npos) << out;

    // The password from the environment opens the locked file: it has no image.
    EXPECT_EQ(linesOf(list({"--json", (dir / "locked.pdf").string()}, {"PDF_PASSWORD=secret"})),
              std::vector<std::string>{});
    EXPECT_EQ(exitCode, 0) << err;
}

} // namespace
