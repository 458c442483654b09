#include "platform/ScratchFolder.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::platform::ScratchFolder;

namespace {

constexpr const char *kPrefix = "tt-scratch-test";

// A child that makes a scratch folder under temp and either ends without removing it (as a
// killed process would) or keeps it until killed. Returns the child's id.
pid_t childWithFolder(const fs::path &temp, bool stay) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TMPDIR", temp.c_str(), 1);
        // Never destroyed: nothing is removed.
        auto *folder = new tt::platform::Result<ScratchFolder>(ScratchFolder::make(kPrefix));
        tt::test::writeFile(folder->value().path() / "rebuilt.pdf", "%PDF");
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(2);
        if (stay)
            for (;;)
                ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    if (::read(ready[0], &byte, 1) != 1)
        ADD_FAILURE() << "the child made no folder";
    ::close(ready[0]);
    if (!stay)
        ::waitpid(pid, nullptr, 0);
    return pid;
}

std::size_t entries(const fs::path &folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

TEST(ScratchFolderTest, IsPrivateAndGoesWithTheObject) {
    const tt::test::TempDir temp;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    fs::path path;
    {
        const tt::platform::Result<ScratchFolder> folder = ScratchFolder::make(kPrefix);
        ASSERT_TRUE(folder.ok());
        path = folder.value().path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.parent_path(), temp.path());
        EXPECT_EQ(path.filename().string().rfind(
                      std::string(kPrefix) + "-" + std::to_string(::getpid()) + "-", 0),
                  0u);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        tt::test::writeFile(path / "a.pdf", "x");
    }
    EXPECT_FALSE(fs::exists(path));

    ::setenv("TMPDIR", (temp / "missing").c_str(), 1);
    const tt::platform::Result<ScratchFolder> none = ScratchFolder::make(kPrefix);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, ENOENT);
    ::unsetenv("TMPDIR");
}

// Only the folders of ended processes of this user go; one in use, another user's and
// anything else that merely looks alike stay. The first scratch folder of a process clears up.
TEST(ScratchFolderTest, NextRunRemovesOnlyWhatEndedRunsLeft) {
    const tt::test::TempDir temp;
    const pid_t living = childWithFolder(temp.path(), true);
    childWithFolder(temp.path(), false);
    fs::create_directory(temp / (std::string(kPrefix) + "-notes"));
    tt::test::writeFile(temp / (std::string(kPrefix) + "-999999999-abcdef"), "a file");
    const fs::path foreign = temp / (std::string(kPrefix) + "-999999998-abcdef");
    const bool haveForeign = ::geteuid() == 0 && fs::create_directory(foreign) &&
                             ::chown(foreign.c_str(), 65534, 65534) == 0;
    const std::size_t before = entries(temp.path());

    EXPECT_EQ(ScratchFolder::removeLeftovers(temp.path(), kPrefix), 1);
    EXPECT_EQ(entries(temp.path()), before - 1);
    EXPECT_EQ(ScratchFolder::removeLeftovers(temp.path(), kPrefix), 0);

    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
    childWithFolder(temp.path(), false);
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    {
        const tt::platform::Result<ScratchFolder> next = ScratchFolder::make(kPrefix);
        ASSERT_TRUE(next.ok());
        EXPECT_EQ(entries(temp.path()), before - 1); // two gone, the new one there
    }
    ::unsetenv("TMPDIR");
    EXPECT_EQ(entries(temp.path()), before - 2);
    if (haveForeign) {
        EXPECT_TRUE(fs::exists(foreign));
    }
}

} // namespace
