// Pages whose forms ask for billions of draws from a small file, on the real executable: list
// and extract walk and render such a page within a budget, say it could not be read in full,
// and go on to the next file. The ceiling of each run is one only a hang crosses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"
#include "support/hostile/FormBombs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::test::FormBombs;
using tt::test::linesOf;
using tt::test::namesIn;
using tt::test::PdfBuilder;

namespace {

struct Command {
    const char *name;
    std::vector<std::string> arguments; // before the input folder
    // For extract: the pictures of both files it writes; none for list.
    const char *bombPicture;
    const char *honestPicture;
    bool json;
};

const Command kCommands[] = {
    {"list", {"list"}, nullptr, nullptr, false},
    {"list_json", {"list", "--json"}, nullptr, nullptr, true},
    {"extract_images",
     {"extract", "--only", "images", "-j", "1"},
     "a-bomb-image-0003.png",
     "b-good-image-0003.png",
     false},
    {"extract_pages",
     {"extract", "--only", "pages", "-j", "1"},
     "a-bomb-page-001.png",
     "b-good-page-001.png",
     false},
};

void PrintTo(const Command &command, std::ostream *os) {
    *os << command.name;
}

using Case = std::tuple<FormBombs::Family, Command>;

class FormBombTest : public ::testing::TestWithParam<Case> {
protected:
    tt::test::TempDir dir;
    fs::path in = dir / "in";
    fs::path out = dir / "out";
    tt::test::ProgramRunner program{dir.path()};

    void SetUp() override {
        fs::create_directory(in);
        FormBombs::write(std::get<0>(GetParam()), in / "a-bomb.pdf");
        PdfBuilder good;
        const int im = good.addRgbImage(4, 3, PdfBuilder::gradient(4, 3, 3));
        good.addPage(PdfBuilder::drawImage("Im", 10, 10, 40, 30), {.xobjects = {{"Im", im}}});
        good.write(in / "b-good.pdf");
    }
};

TEST_P(FormBombTest, EndsWithinTheBudgetAndTheNextFileIsDone) {
    const auto &[family, command] = GetParam();
    std::vector<std::string> arguments = command.arguments;
    arguments.push_back(in.string());
    if (command.bombPicture) {
        arguments.push_back("-o");
        arguments.push_back(out.string());
    }
    const tt::test::ProgramRun run = program.run(arguments, {}, 120s);
    ASSERT_TRUE(run.finished) << "the run did not end";
    EXPECT_FALSE(run.signaled);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // Only the nested forms draw more than a page can; a million draws by one stream is a
    // page's own work, done to its end.
    const bool cut = family == FormBombs::Family::Deep;
    const std::string said = "a-bomb.pdf: 1 page could not be read in full";
    if (command.bombPicture) {
        const std::set<std::string> names = namesIn(out);
        EXPECT_TRUE(names.contains(command.bombPicture)) << ::testing::PrintToString(names);
        EXPECT_TRUE(names.contains(command.honestPicture)) << ::testing::PrintToString(names);
        EXPECT_EQ(run.out.find("(1 page could not be read in full)") != std::string::npos, cut)
            << run.out;
    } else {
        EXPECT_EQ(run.err.find(said) != std::string::npos, cut) << run.err;
        // The bomb's image is listed as drawn on its page, and the honest file after it.
        int bombRows = 0, honestRows = 0;
        bool inHonest = false;
        for (const std::string &line : linesOf(run.out)) {
            if (command.json) {
                bombRows += line.find("a-bomb.pdf") != std::string::npos &&
                            line.find("\"pages\":[1]") != std::string::npos;
                honestRows += line.find("b-good.pdf") != std::string::npos &&
                              line.find("\"width\":4") != std::string::npos;
                continue;
            }
            if (line.ends_with(".pdf:"))
                inHonest = line.ends_with("b-good.pdf:");
            else if (line.starts_with("1 "))
                (inHonest ? honestRows : bombRows) += 1;
        }
        EXPECT_EQ(bombRows, 1) << run.out;
        EXPECT_EQ(honestRows, 1) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FormBombTest,
                         ::testing::Combine(::testing::ValuesIn(FormBombs::all()),
                                            ::testing::ValuesIn(kCommands)),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return FormBombs::name(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
