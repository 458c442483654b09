/*
 * Exercises how the private working folder is chosen, emptied and removed, inside a temp root made
 * afresh for each test. The fixture points the environment at that root, so the lookup sees only
 * what the test placed there. Tests block the plain name with a link, a file or an unsuitable
 * folder and expect the name with the user id or the runtime folder instead, or a fresh name once
 * all of those are taken. The removal tests then check that links are deleted as links and that
 * files outside the folder keep their contents.
 */
#include "platform/WorkingFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::platform::WorkingFolder;

namespace {

// Points $TMPDIR at a private test folder (and hides $XDG_RUNTIME_DIR) for one test.
class EnvVar {
public:
    EnvVar(const char *name, const char *value) : m_name(name) {
        // The old value is copied before the variable changes, because the pointer from getenv may
        // no longer be valid after setenv or unsetenv.
        if (const char *old = std::getenv(name))
            m_old = old;
        // A null value removes the variable, which is not the same as setting it to an empty
        // string.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Holds no value when the variable was not set before, so the destructor unsets it again
    // instead of leaving it empty.
    std::optional<std::string> m_old;
};

class WorkingFolderTest : public ::testing::Test {
protected:
    // The order of these members matters: root must exist before tmpdir reads its path, and since
    // members are destroyed in reverse, both variables are restored before root goes.
    tt::test::TempDir root{"tt-wf"};
    EnvVar tmpdir{"TMPDIR", root.path().c_str()};
    EnvVar runtime{"XDG_RUNTIME_DIR", nullptr};

    fs::path primary() const { return root.path() / "OrluPDFExt2"; }
    // The fallback name carries the effective user id, such as OrluPDFExt2-1000 for user 1000.
    fs::path perUser() const {
        return root.path() / ("OrluPDFExt2-" + std::to_string(::geteuid()));
    }
    // A folder outside the working folder with a file another program cares about.
    fs::path makeOutsideFolder() const {
        fs::path outside = root.path() / "outside";
        fs::create_directories(outside / "inner");
        tt::test::writeFile(outside / "keep.txt", "precious");
        tt::test::writeFile(outside / "inner" / "keep2.txt", "precious too");
        return outside;
    }
    void expectOutsideIntact(const fs::path &outside) const {
        EXPECT_EQ(tt::test::readFile(outside / "keep.txt"), "precious");
        EXPECT_EQ(tt::test::readFile(outside / "inner" / "keep2.txt"), "precious too");
    }
};

// Uses lstat, so a link reports its own type and not its target's. If the path is missing, the
// zeroed struct gives 0, which fails both the folder check and the 0700 check.
mode_t modeOf(const fs::path &p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode;
}

TEST_F(WorkingFolderTest, PathIsPrivateFolderUnderTmpdirWithTrailingSeparator) {
    const fs::path path = WorkingFolder::working_folder_path();
    EXPECT_EQ(path.string(), primary().string() + "/");
    EXPECT_TRUE(S_ISDIR(modeOf(primary())));
    EXPECT_EQ(modeOf(primary()) & 0777, 0700u);
    // Asking again keeps the same folder.
    EXPECT_EQ(WorkingFolder::working_folder_path(), path);
}

TEST_F(WorkingFolderTest, RemovesLeftoverTreeCompletely) {
    const fs::path folder = WorkingFolder::working_folder_path();
    fs::create_directories(folder / "a" / "b" / "c");
    tt::test::writeFile(folder / "tmp.png", "x");
    tt::test::writeFile(folder / ".hidden", "x");
    tt::test::writeFile(folder / "a" / "b" / "c" / "deep.pdf", "x");

    // Emptying keeps the folder itself, while remove_working_folder below takes the folder away as
    // well.
    WorkingFolder::delete_folder_contents(folder);
    EXPECT_TRUE(fs::exists(primary()));
    EXPECT_TRUE(fs::is_empty(primary()));

    tt::test::writeFile(folder / "again.png", "x");
    WorkingFolder::remove_working_folder();
    EXPECT_FALSE(fs::exists(primary()));
}

TEST_F(WorkingFolderTest, LinkInsideIsRemovedAsLinkAndItsTargetSurvives) {
    const fs::path outside = makeOutsideFolder();
    const fs::path folder = WorkingFolder::working_folder_path();
    fs::create_directory(folder / "sub");
    fs::create_directory_symlink(outside, folder / "link-to-outside");
    fs::create_directory_symlink(outside, folder / "sub" / "nested-link");
    fs::create_symlink(outside / "keep.txt", folder / "file-link");

    WorkingFolder::remove_working_folder();

    // symlink_status does not follow links, so even a dangling link left at this name would count
    // as existing and fail the check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(primary())));
    expectOutsideIntact(outside);
}

TEST_F(WorkingFolderTest, PlantedLinkAtTheNameIsRefusedAndNeverFollowed) {
    const fs::path outside = makeOutsideFolder();
    fs::create_directory_symlink(outside, primary());

    const fs::path path = WorkingFolder::working_folder_path();
    EXPECT_EQ(path.string(), perUser().string() + "/");
    tt::test::writeFile(path / "tmp.png", "x");

    // Takes no path, so it has to arrive at the per-user folder by itself and leave the planted
    // link at the plain name alone.
    WorkingFolder::remove_working_folder();
    EXPECT_FALSE(fs::exists(perUser()));
    EXPECT_TRUE(fs::is_symlink(primary()));
    expectOutsideIntact(outside);

    // Called on the link itself, the deletion routine does not go through it either.
    WorkingFolder::delete_folder_contents(primary());
    expectOutsideIntact(outside);
}

TEST_F(WorkingFolderTest, FolderOthersCanReachIsNotUsed) {
    // create_directory is subject to the umask, so the chmod is what guarantees mode 0777 here.
    fs::create_directory(primary());
    ::chmod(primary().c_str(), 0777);
    tt::test::writeFile(primary() / "placed-by-someone", "x");

    const fs::path path = WorkingFolder::working_folder_path();
    EXPECT_EQ(path.string(), perUser().string() + "/");
    WorkingFolder::remove_working_folder();
    EXPECT_TRUE(fs::exists(primary() / "placed-by-someone"));
}

TEST_F(WorkingFolderTest, PlainFileAtTheNameFallsBack) {
    tt::test::writeFile(primary(), "not a folder");
    EXPECT_EQ(WorkingFolder::working_folder_path().string(), perUser().string() + "/");
    EXPECT_EQ(tt::test::readFile(primary()), "not a folder");
}

TEST_F(WorkingFolderTest, FolderOfAnotherUserIsNotUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    // The mode is the accepted 0700, which leaves the owner as the only reason to turn the folder
    // down.
    fs::create_directory(primary());
    ::chmod(primary().c_str(), 0700);
    ASSERT_EQ(::chown(primary().c_str(), 65534, 65534), 0);
    EXPECT_EQ(WorkingFolder::working_folder_path().string(), perUser().string() + "/");
}

TEST_F(WorkingFolderTest, EveryFixedNameTakenGivesAFreshPrivateFolder) {
    const fs::path outside = makeOutsideFolder();
    fs::create_directory_symlink(outside, primary());
    fs::create_directory_symlink(outside, perUser());
    const fs::path runtimeDir = root.path() / "runtime";
    fs::create_directory(runtimeDir);
    fs::create_directory_symlink(outside, runtimeDir / "OrluPDFExt2");
    // Replaces the fixture's hidden variable. Being destroyed first, it puts back the unset state
    // before the fixture restores the value from outside the test.
    EnvVar xdg("XDG_RUNTIME_DIR", runtimeDir.c_str());

    const fs::path path = WorkingFolder::working_folder_path();
    // The returned path ends in a separator, so parent_path only strips that and yields the folder
    // itself.
    const fs::path folder = path.parent_path();
    EXPECT_EQ(folder.parent_path(), root.path());
    EXPECT_TRUE(folder.filename().string().starts_with("OrluPDFExt2-"));
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
    // The per-user name starts with the same prefix, but it is a link here, so requiring a real
    // folder through lstat rules it out.
    EXPECT_TRUE(S_ISDIR(modeOf(folder)));
    // The same folder is found again while it exists, so it can be removed.
    EXPECT_EQ(WorkingFolder::working_folder_path(), path);
    WorkingFolder::remove_working_folder();
    EXPECT_FALSE(fs::exists(folder));
    expectOutsideIntact(outside);
}

TEST_F(WorkingFolderTest, RuntimeFolderIsUsedWhenTempNamesAreTaken) {
    // Plain files block both names under the temp root, so the runtime folder has to supply the
    // place.
    tt::test::writeFile(primary(), "x");
    tt::test::writeFile(perUser(), "x");
    const fs::path runtimeDir = root.path() / "runtime";
    fs::create_directory(runtimeDir);
    EnvVar xdg("XDG_RUNTIME_DIR", runtimeDir.c_str());
    EXPECT_EQ(WorkingFolder::working_folder_path().string(),
              (runtimeDir / "OrluPDFExt2").string() + "/");
}

} // namespace
