/*
 * Runs the folder walk on real temporary trees and checks which paths it appends, what count it
 * returns and when it ends. The walk gets its run flag by reference, 1 to go on and 0 to stop, and
 * appends to a vector owned by the caller. Directory order is unspecified, so the tests compare
 * sorted names or relative positions, not a fixed sequence.
 */
#include "filelist/FolderSearch.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tt::filelist::FolderSearch;
using tt::test::TempDir;
using tt::test::writeFile;

namespace {

// Paths are made relative to root because the temporary folder differs from run to run. Sorting is
// bytewise: "." comes before capitals and capitals before small letters, so ".hidden.pdf",
// "B.PDF", "a.pdf" is the order to expect.
std::vector<std::string> namesOf(const std::vector<std::string> &paths, const fs::path &root) {
    std::vector<std::string> names;
    for (const auto &p : paths)
        names.push_back(fs::path(p).lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(FolderSearchTest, ExtensionRule) {
    struct Case {
        const char *name;
        bool matches;
    } cases[] = {
        {"a.pdf", true},      {"B.PDF", true},
        {"c.Pdf", true},      {".pdf", true},
        {"d.pdf.txt", false}, {"e", false},
        {"pdf", false},       {"report.pdf.bak", false},
        {"x.pdfx", false},    {"archive.tar.pdf", true},
        {"y.", false},        {"z.pd", false},
    };
    // The name must end in a dot plus the extension, in either case. So ".pdf" matches although
    // nothing precedes the dot, while "pdf" fails for lack of one.
    for (const auto &c : cases)
        EXPECT_EQ(FolderSearch::hasExtension(c.name, "pdf"), c.matches) << c.name;
}

TEST(FolderSearchTest, FindsMatchesAtEveryDepthWithHiddenEntries) {
    TempDir dir;
    for (const char *name : {"a.pdf", "B.PDF", "c.Pdf", "d.pdf.txt", "e", ".hidden.pdf"})
        writeFile(dir / name, "x");
    fs::create_directories(dir / "sub" / ".deeper");
    writeFile(dir / "sub" / "f.pdf", "x");
    writeFile(dir / "sub" / ".deeper" / "g.PdF", "x");
    fs::create_directory(dir / "folder.pdf"); // a folder is walked, never matched

    std::atomic<std::int32_t> running{1};
    FolderSearch search(running);
    std::vector<std::string> results{"kept"};
    // The return value counts only what this call added: 6 new paths, while the vector holds 7
    // with the earlier "kept".
    EXPECT_EQ(search.search_folder(dir.path(), "pdf", results), 6);
    ASSERT_EQ(results.size(), 7u);
    EXPECT_EQ(results.front(), "kept");
    results.erase(results.begin());
    EXPECT_EQ(namesOf(results, dir.path()),
              (std::vector<std::string>{".hidden.pdf", "B.PDF", "a.pdf", "c.Pdf",
                                        "sub/.deeper/g.PdF", "sub/f.pdf"}));
}

TEST(FolderSearchTest, SubfolderFilesComeWhereTheSubfolderWasMet) {
    TempDir dir;
    fs::create_directories(dir / "s1" / "s2");
    writeFile(dir / "top.pdf", "x");
    writeFile(dir / "s1" / "one.pdf", "x");
    writeFile(dir / "s1" / "s2" / "two.pdf", "x");
    std::atomic<std::int32_t> running{1};
    std::vector<std::string> results;
    FolderSearch(running).search_folder(dir.path(), "pdf", results);
    ASSERT_EQ(results.size(), 3u);
    // Depth first: the files of s1 (and of s2 inside it) are contiguous.
    auto pos = [&](const char *rel) {
        return std::find(results.begin(), results.end(), (dir.path() / rel).string()) -
               results.begin();
    };
    // Either file of s1 may come first, so only their distance is fixed. Were top.pdf listed
    // between them, the positions would be 0 and 2 and the distance 2.
    EXPECT_EQ(std::abs(pos("s1/one.pdf") - pos("s1/s2/two.pdf")), 1);
}

TEST(FolderSearchTest, LinksAreNotDescendedSoCyclesEnd) {
    TempDir dir;
    TempDir outside;
    fs::create_directories(dir / "a" / "b");
    writeFile(dir / "a" / "b" / "inner.pdf", "x");
    writeFile(outside / "elsewhere.pdf", "x");
    fs::create_directory_symlink(dir.path() / "a", dir / "a" / "b" / "loop"); // a cycle
    fs::create_directory_symlink(dir.path(), dir / "a" / "up");               // another
    fs::create_directory_symlink(outside.path(), dir / "out");                // leaves the tree
    fs::create_symlink(outside / "elsewhere.pdf", dir / "linked.pdf");        // a file link
    fs::create_symlink(dir / "missing", dir / "dangling.pdf");
    fs::create_directory_symlink(outside.path(), dir / "dirlink.pdf");

    std::atomic<std::int32_t> running{1};
    std::vector<std::string> results;
    // inner.pdf is found once despite both cycles, and linked.pdf counts because it resolves to a
    // regular file. dangling.pdf resolves to nothing and dirlink.pdf to a folder, so neither
    // matches.
    EXPECT_EQ(FolderSearch(running).search_folder(dir.path(), "pdf", results), 2);
    EXPECT_EQ(namesOf(results, dir.path()),
              (std::vector<std::string>{"a/b/inner.pdf", "linked.pdf"}));
}

// Runs the walk as an ordinary user: root reads every folder whatever its mode, so under root
// the walk runs in a child that has dropped to "nobody".
int searchAsOrdinaryUser(const fs::path &folder) {
    std::atomic<std::int32_t> running{1};
    std::vector<std::string> results;
    if (geteuid() != 0)
        return FolderSearch(running).search_folder(folder, "pdf", results);
    const pid_t child = fork();
    if (child == 0) {
        // The group must change first: once the user ID is dropped, the process no longer has the
        // right to change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // The count travels back as the exit status, which keeps only 8 bits, so expected counts
        // must stay below 256 and differ from 100. _exit skips the exit handlers inherited from
        // the parent.
        _exit(FolderSearch(running).search_folder(folder, "pdf", results));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FolderSearchTest, UnreadableFolderEndsOnlyItsOwnWalk) {
    TempDir dir;
    // The child running as another user must be able to enter the root folder, whatever mode it
    // was created with.
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::replace);
    fs::create_directories(dir / "locked");
    fs::create_directories(dir / "later");
    writeFile(dir / "locked" / "hidden.pdf", "x");
    writeFile(dir / "open.pdf", "x");
    writeFile(dir / "later" / "found.pdf", "x");
    fs::permissions(dir / "later", fs::perms::all, fs::perm_options::replace);
    // Locked last, because an ordinary user could not create hidden.pdf in it afterwards.
    fs::permissions(dir / "locked", fs::perms::none, fs::perm_options::replace);
    // open.pdf and later/found.pdf make 2; the locked folder adds nothing and does not end the
    // walk around it.
    EXPECT_EQ(searchAsOrdinaryUser(dir.path()), 2);
}

TEST(FolderSearchTest, MissingFolderFindsNothing) {
    std::atomic<std::int32_t> running{1};
    std::vector<std::string> results;
    EXPECT_EQ(FolderSearch(running).search_folder("/nonexistent/folder", "pdf", results), 0);
    EXPECT_TRUE(results.empty());
}

TEST(FolderSearchTest, LoweredFlagStopsTheWalkBeforeTheNextEntry) {
    TempDir dir;
    for (int i = 0; i < 50; ++i)
        writeFile(dir / ("f" + std::to_string(i) + ".pdf"), "x");
    // The flag is already 0 when the walk starts, so not one of the 50 matching files may be
    // added.
    std::atomic<std::int32_t> stopped{0};
    std::vector<std::string> results;
    EXPECT_EQ(FolderSearch(stopped).search_folder(dir.path(), "pdf", results), 0);
    EXPECT_TRUE(results.empty());
}
