#include "platform/FileReplacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::platform::FileReplacement;

namespace {

// The content changes at once, the permissions stay, and nothing but the file is left: no
// temporary name, and no name anyone could have guessed and planted is opened.
TEST(FileReplacement, ReplacesWholeKeepingPermissionsAndLeavesNoTemporary) {
    const tt::test::TempDir dir;
    tt::test::writeFile(dir / "victim", "victim");
    tt::test::writeFile(dir / "list.jsonl", "old\n");
    fs::permissions(dir / "list.jsonl", fs::perms(0640));
    // Links planted under the names such rewrites used to take.
    for (const char *planted : {"list.jsonl.resume-tmp", "list.jsonl.tmp", ".list.jsonl"})
        fs::create_symlink(dir / "victim", dir / planted);
    const std::set<std::string> before = tt::test::namesIn(dir.path());

    ASSERT_TRUE(FileReplacement::replace(dir / "list.jsonl", "new\n"));
    EXPECT_EQ(tt::test::readFile(dir / "list.jsonl"), "new\n");
    EXPECT_EQ(fs::status(dir / "list.jsonl").permissions(), fs::perms(0640));
    EXPECT_EQ(tt::test::readFile(dir / "victim"), "victim");
    EXPECT_EQ(tt::test::namesIn(dir.path()), before);

    // A new file is the owner's alone.
    ASSERT_TRUE(FileReplacement::replace(dir / "fresh", "x"));
    EXPECT_EQ(fs::status(dir / "fresh").permissions(), fs::perms(0600));
}

// A failed rename takes its temporary file with it, and says which file it could not replace.
TEST(FileReplacement, AFailureLeavesTheOldEntryAndNoTemporary) {
    const tt::test::TempDir dir;
    fs::create_directory(dir / "list");
    tt::test::writeFile(dir / "list/inside", "old");
    const tt::platform::Result<void> replaced = FileReplacement::replace(dir / "list", "new");
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().message.find("cannot replace \"" + (dir / "list").string()),
              std::string::npos)
        << replaced.error().message;
    EXPECT_EQ(tt::test::readFile(dir / "list/inside"), "old");
    EXPECT_EQ(tt::test::namesIn(dir.path()), std::set<std::string>{"list"});
    EXPECT_FALSE(FileReplacement::replace(dir / "missing/list", "new"));
}

} // namespace
