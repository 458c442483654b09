/*
 * Runs one removal for each path case and checks both the answer and what is left on disk. A case
 * first lays out files in a fresh temporary directory, then the folder is opened as a descriptor
 * and the removal gets that descriptor, a relative path and the digest of the expected bytes. A
 * case expects either an outcome or a refusal whose message holds a given phrase.
 */
#include "platform/MatchingFileRemoval.h"

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Sha256.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::platform::FolderDescriptor;
using tt::platform::MatchingFileRemoval;
using Outcome = MatchingFileRemoval::Outcome;

namespace {

std::string digestOf(const std::string &bytes) {
    return tt::platform::Sha256::hexOf(bytes.data(), bytes.size());
}

const std::string kOurs = "our picture";

struct Case {
    const char *name;
    // Lays out dir/out (the folder) and whatever else; returns the path to remove, relative to
    // dir/out.
    std::function<fs::path(const fs::path &dir)> make;
    // Removed, Missing, OtherContent; or refused (nullopt) with this in the reason.
    std::optional<Outcome> outcome;
    // Read only when outcome is nullopt. A refusal case must set it, since the empty default is
    // found in every message and would check nothing.
    const char *reason = "";
};

class MatchingFileRemovalTest : public ::testing::TestWithParam<Case> {};

// Whatever the path, nothing outside the folder changes: the victim beside it keeps its bytes.
TEST_P(MatchingFileRemovalTest, RemovesOnlyOurOwnFileInsideTheFolder) {
    const Case &c = GetParam();
    const tt::test::TempDir dir;
    fs::create_directories(dir / "out/sub");
    fs::create_directories(dir / "elsewhere");
    // Both victims hold the very bytes whose digest is passed, so a removal that reached them
    // would find matching content. Only the handling of the path keeps them in place.
    tt::test::writeFile(dir / "elsewhere/victim", kOurs);
    tt::test::writeFile(dir / "victim", kOurs);
    // Runs after the common layout exists, so a case can write into out/sub or link to elsewhere
    // without creating them.
    const fs::path relative = c.make(dir.path());
    tt::platform::Result<FolderDescriptor> folder = FolderDescriptor::open(dir / "out");
    ASSERT_TRUE(folder);
    const auto result = MatchingFileRemoval::remove(folder.value(), relative, digestOf(kOurs));
    if (c.outcome) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result.value(), *c.outcome);
    } else {
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find(c.reason), std::string::npos)
            << result.error().message;
    }
    EXPECT_EQ(tt::test::readFile(dir / "victim"), kOurs);
    EXPECT_EQ(tt::test::readFile(dir / "elsewhere/victim"), kOurs);
    if (c.outcome == Outcome::Removed) {
        // symlink_status does not follow a link, so even a dangling one left under this name would
        // count as still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / relative)));
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, MatchingFileRemovalTest,
    ::testing::Values(
        Case{"OursInTheFolder",
             [](const fs::path &d) {
                 tt::test::writeFile(d / "out/a.png", kOurs);
                 return fs::path("a.png");
             },
             Outcome::Removed},
        Case{"OursInAFolderBelow",
             [](const fs::path &d) {
                 tt::test::writeFile(d / "out/sub/a.png", kOurs);
                 return fs::path("sub/./a.png");
             },
             Outcome::Removed},
        Case{"SomeoneElsesBytes",
             [](const fs::path &d) {
                 tt::test::writeFile(d / "out/a.png", "not ours");
                 return fs::path("a.png");
             },
             Outcome::OtherContent},
        Case{"Gone", [](const fs::path &) { return fs::path("a.png"); }, Outcome::Missing},
        Case{"UpAndOut", [](const fs::path &) { return fs::path("../victim"); }, std::nullopt,
             "leads out"},
        Case{"UpAndOutBelow", [](const fs::path &) { return fs::path("sub/../../victim"); },
             std::nullopt, "leads out"},
        Case{"Absolute", [](const fs::path &d) { return d / "victim"; }, std::nullopt, "absolute"},
        Case{"ThroughALinkedFolder",
             [](const fs::path &d) {
                 fs::create_directory_symlink(d / "elsewhere", d / "out/link");
                 return fs::path("link/victim");
             },
             std::nullopt, "symbolic link"},
        Case{"ThroughALinkedFolderBelow",
             [](const fs::path &d) {
                 fs::create_directory_symlink(d / "elsewhere", d / "out/sub/link");
                 // The link is the second component here, so checking only the first one would
                 // miss it.
                 return fs::path("sub/link/victim");
             },
             std::nullopt, "symbolic link"},
        Case{"ALinkInThePlaceOfTheFile",
             [](const fs::path &d) {
                 // Followed, this link would lead to bytes with the right digest.
                 fs::create_symlink(d / "victim", d / "out/a.png");
                 return fs::path("a.png");
             },
             std::nullopt, "symbolic link"},
        Case{"ANamedPipe",
             [](const fs::path &d) {
                 ::mkfifo((d / "out/a.png").c_str(), 0600);
                 // Nothing ever writes to this pipe, so a plain blocking open for reading would
                 // hang the test instead of failing it.
                 return fs::path("a.png");
             },
             std::nullopt, "not a regular file"},
        Case{"AFolder", [](const fs::path &) { return fs::path("sub"); }, std::nullopt,
             "not a regular file"},
        Case{"AFileOnTheWay",
             [](const fs::path &d) {
                 // A regular file stands where the path needs a folder, so the walk stops before
                 // b.png is looked up.
                 tt::test::writeFile(d / "out/a.png", kOurs);
                 return fs::path("a.png/b.png");
             },
             std::nullopt, "cannot open"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
