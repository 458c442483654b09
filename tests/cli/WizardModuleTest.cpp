// The executable installed without the wizard's package: a copy of it in a folder that holds
// no module, neither beside it nor under ../lib, asked for the wizard in each way it opens.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

TEST(WizardModuleTest, AMissingModuleIsSaidInOneLineNamingItsPackage) {
    tt::test::TempDir dir;
    const fs::path bin = dir.path() / "usr" / "bin";
    fs::create_directories(bin);
    const fs::path exe = bin / "pdf-image-extractor";
    fs::copy_file(ProgramRunner::executable(), exe);
    ProgramRunner program{dir.path()};

    const std::vector<std::vector<std::string>> ways = {
        {}, {"--wizard"}, {"--wizard", (dir / "a.pdf").string()}};
    for (const auto &arguments : ways) {
        std::vector<std::string> argv{exe.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(argv.size());
        const ProgramRun run = program.runCommand(argv, {.input = ""});
        EXPECT_TRUE(run.finished && !run.signaled);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "pdf-image-extractor: the wizard is not installed: install the "
                           "pdf-image-extractor-wizard package\n");
        EXPECT_EQ(run.out, "");
    }
    // The command line itself needs no module.
    const ProgramRun version = program.runCommand({exe.string(), "--version"}, {.input = ""});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out, "");
}

} // namespace
