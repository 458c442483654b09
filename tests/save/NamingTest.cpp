/*
 * Checks how saved pictures get their file names and how a finished file takes its name on disk.
 * PictureNaming turns a PDF path, extension, kind, number and suffix into a candidate name;
 * PictureWriter tries such candidates with a growing suffix; OutputFile is written first and named
 * last, by publish, which asks a callback for the name to each number from 0 up. Tests that touch
 * the disk work in a temporary folder of their own and often plant files there to force
 * collisions. They then compare contents and count folder entries, so an overwritten file or a
 * leftover helper file shows.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "SaveTestSupport.h"
#include "imaging/OutputFile.h"
#include "save/PictureNaming.h"
#include "save/PictureWriter.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace tt::save {

using imaging::OutputFile;
using imaging::OutputFormat;
namespace {

using Kind = extraction::ExtractedPicture::Kind;

// Page numbers are padded to at least three digits and image numbers to four; longer numbers keep
// every digit, so page 1234 stays 1234. Suffix 0 adds nothing, while 2 gives 007-2. Only the last
// extension is dropped, in upper case too: a.b.PDF leaves the stem a.b.
TEST(PictureNaming, NamesFromStemKindNumberAndSuffix) {
    struct Case {
        const char *pdf;
        const char *ext;
        Kind kind;
        int number;
        int suffix;
        const char *expected;
    } cases[] = {
        {"/in/report.pdf", "png", Kind::Page, 1, 0, "report-page-001.png"},
        {"/in/report.pdf", "png", Kind::Page, 1234, 0, "report-page-1234.png"},
        {"/in/report.pdf", "jpg", Kind::Image, 12, 0, "report-image-0012.jpg"},
        {"/in/report.pdf", "gif", Kind::Image, 12345, 0, "report-image-12345.gif"},
        {"/in/report.pdf", "bmp", Kind::Page, 7, 2, "report-page-007-2.bmp"},
        {"/in/a.b.PDF", "png", Kind::Image, 0, 0, "a.b-image-0000.png"},
        {"noext", "png", Kind::Page, 3, 0, "noext-page-003.png"},
        {"/in/Grüße.pdf", "png", Kind::Page, 1, 1, "Grüße-page-001-1.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureNaming(c.pdf, c.ext).candidate(c.kind, c.number, c.suffix), c.expected)
            << c.pdf;
}

TEST(PictureNaming, LongStemIsCutToALegalNameAtACharacterBoundary) {
    std::string stem;
    for (int i = 0; i < 200; ++i)
        stem += "ä"; // two bytes each
    // The stem is 400 bytes long, more than the 255 that common file systems allow for a name.
    PictureNaming naming(stem + ".pdf", "jpg");
    // The largest int and a six-digit suffix give a tail of 28 bytes,
    // "-image-2147483647-999999.jpg". The cut stem has to leave room for all of it, because
    // shortening the tail could make two pictures share a name.
    std::string name = naming.candidate(Kind::Image, 2147483647, 999999);
    EXPECT_LE(name.size(), PictureNaming::kMaxNameBytes);
    // Each character of the stem takes two bytes, so an odd length would mean the cut fell inside
    // one.
    EXPECT_EQ(naming.stem().size() % 2, 0u) << "a character was split";
    EXPECT_TRUE(name.ends_with("-image-2147483647-999999.jpg"));

    test::TempDir dir("tt-longname");
    std::vector<std::uint8_t> gray(4, 128);
    extraction::ExtractedPicture picture;
    picture.pixmap = {0, 0, 2, 2, 1, 2, "", gray.data()};
    // The same stem goes to a real file system here, where a name that is too long makes the write
    // fail.
    EXPECT_TRUE(PictureWriter(dir.path(), stem + ".pdf", OutputFormat::Bmp).write(picture).ok());
}

// Whoever keeps the records hears every step of a picture's taking a name, in order: a name it
// refuses is passed over untried, one found on disk is said taken, and the end is settled.
TEST(PictureWriter, EveryNameIsClaimedBeforeItIsTriedAndEveryOutcomeSaid) {
    test::TempDir dir("tt-claims");
    // This occupies the candidate with suffix 1, so the writer meets a refused name first and a
    // name found on disk next.
    test::writeFile(dir / "doc-page-001-1.png", "someone else's");
    std::vector<std::uint8_t> gray(4, 128);
    extraction::ExtractedPicture picture;
    picture.kind = Kind::Page;
    picture.number = 1;
    picture.pixmap = {0, 0, 2, 2, 1, 2, "", gray.data()};
    std::vector<std::string> steps;
    PictureRecord record;
    // The callback's answer matters at a Claim: false refuses the name and the writer goes on to
    // the next suffix.
    const auto result = PictureWriter(dir.path(), "/in/doc.pdf", OutputFormat::Png)
                            .write(picture, record, [&](const PictureRecord &r, NameStep step) {
                                const std::string name = r.output.filename().string();
                                EXPECT_EQ(r.output.parent_path(), dir.path());
                                // A SHA-256 in hex has 64 digits. It is expected at every step, so
                                // the hash must be known before the first name is claimed.
                                EXPECT_EQ(r.sha256.size(), 64u);
                                steps.push_back((step == NameStep::Claim   ? "claim "
                                                 : step == NameStep::Taken ? "taken "
                                                                           : "settled ") +
                                                name);
                                // Another picture of the run is taking the plain name.
                                return !(step == NameStep::Claim && name == "doc-page-001.png");
                            });
    ASSERT_TRUE(result.ok());
    // The refused plain name has no "taken" after it, since it was never tried. Suffix 1 is
    // claimed and then found on disk, and suffix 2 is claimed and settled.
    EXPECT_EQ(steps,
              (std::vector<std::string>{"claim doc-page-001.png", "claim doc-page-001-1.png",
                                        "taken doc-page-001-1.png", "claim doc-page-001-2.png",
                                        "settled doc-page-001-2.png"}));
    EXPECT_EQ(record.output, dir / "doc-page-001-2.png");
    EXPECT_EQ(test::readFile(dir / "doc-page-001-1.png"), "someone else's");
    EXPECT_FALSE(std::filesystem::exists(dir / "doc-page-001.png"));
}

// Publishing always takes a free name; the file that was there keeps its content.
TEST(OutputFile, ExistingFilesAreNeverReplaced) {
    test::TempDir dir("tt-collide");
    test::writeFile(dir / "x-page-001.bmp", "first");
    // With suffixes 0 and 1 both occupied, the search has to go past its first retry and end at 2.
    test::writeFile(dir / "x-page-001-1.bmp", "second");
    std::vector<std::uint8_t> gray(4, 10);
    extraction::ExtractedPicture picture;
    picture.kind = Kind::Page;
    picture.number = 1;
    picture.pixmap = {0, 0, 2, 2, 1, 2, "", gray.data()};
    std::filesystem::path written;
    ASSERT_TRUE(PictureWriter(dir.path(), "/elsewhere/x.pdf", OutputFormat::Bmp)
                    .write(picture, &written)
                    .ok());
    EXPECT_EQ(written.filename(), "x-page-001-2.bmp");
    EXPECT_EQ(test::readFile(dir / "x-page-001.bmp"), "first");
    EXPECT_EQ(test::readFile(dir / "x-page-001-1.bmp"), "second");
}

// Each way of taking a name, also the fallbacks for file systems without unnamed files,
// without the atomic rename or without hard links: existing files survive, and racing writers
// each get their own name.
class OutputFileNaming : public ::testing::TestWithParam<imaging::OutputFile::Naming> {};

TEST_P(OutputFileNaming, ExistingFileSurvives) {
    test::TempDir dir("tt-naming");
    // This is the name the callback gives for 0, so the first attempt collides under every method.
    test::writeFile(dir / "n-0.txt", "old");
    imaging::OutputFile out(dir.path(), GetParam());
    out.write("new", 3);
    // A writer may close before it publishes; an unnamed file must not be lost by that.
    ASSERT_TRUE(out.close());
    std::filesystem::path published;
    ASSERT_TRUE(
        out.publish([](int k) { return "n-" + std::to_string(k) + ".txt"; }, &published).ok());
    EXPECT_EQ(published.filename(), "n-1.txt");
    EXPECT_EQ(test::readFile(dir / "n-0.txt"), "old");
    EXPECT_EQ(test::readFile(published), "new");
    // The two entries are the old file and the published one; a temporary name or placeholder left
    // behind would make three.
    EXPECT_EQ(test::folderEntries(dir.path()).size(), 2u);
}

// Eight threads publish 40 files each into one folder, and all of them start at same-0.txt, so
// they compete for the same names throughout.
TEST_P(OutputFileNaming, ParallelWritersNeverCollide) {
    test::TempDir dir("tt-race");
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    // The outer vector gets its full size before the threads start and each thread appends only to
    // names[t], so no lock is needed.
    std::vector<std::vector<std::filesystem::path>> names(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                imaging::OutputFile out(dir.path(), GetParam());
                // The content names its writer and file, so a file overwritten by another thread
                // is recognised when read back.
                std::string content = "writer " + std::to_string(t) + " file " + std::to_string(i);
                out.write(content.data(), content.size());
                std::filesystem::path published;
                if (out.publish([](int k) { return "same-" + std::to_string(k) + ".txt"; },
                                &published)
                        .ok())
                    names[t].push_back(published);
            }
        });
    for (auto &t : threads)
        t.join();
    std::set<std::string> seen;
    for (int t = 0; t < kThreads; ++t) {
        // A failed publish adds no name and shows here as a short list. The check must stop the
        // test, because the loop below indexes up to kEach.
        ASSERT_EQ(names[t].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) {
            EXPECT_TRUE(seen.insert(names[t][i].string()).second);
            EXPECT_EQ(test::readFile(names[t][i]),
                      "writer " + std::to_string(t) + " file " + std::to_string(i));
        }
    }
    // Exactly 320 entries: each publish left one file and no helper file.
    EXPECT_EQ(test::folderEntries(dir.path()).size(), static_cast<std::size_t>(kThreads * kEach));
}

INSTANTIATE_TEST_SUITE_P(Methods, OutputFileNaming,
                         ::testing::Values(imaging::OutputFile::Naming::Automatic,
                                           imaging::OutputFile::Naming::Rename,
                                           imaging::OutputFile::Naming::Link,
                                           imaging::OutputFile::Naming::Placeholder),
                         [](const auto &info) {
                             // GoogleTest needs a distinct name for each parameter. A further
                             // method added to the values needs its own case, or it would share
                             // "Automatic" with the default.
                             switch (info.param) {
                             case imaging::OutputFile::Naming::Rename:
                                 return "Rename";
                             case imaging::OutputFile::Naming::Link:
                                 return "Link";
                             case imaging::OutputFile::Naming::Placeholder:
                                 return "Placeholder";
                             default:
                                 return "Automatic";
                             }
                         });

TEST(OutputFile, UnpublishedFileLeavesNoTrace) {
    test::TempDir dir("tt-discard");
    for (const auto naming :
         {imaging::OutputFile::Naming::Automatic, imaging::OutputFile::Naming::Rename}) {
        {
            // The inner block ends this object's life without a publish, so its destructor has to
            // remove whatever the folder holds.
            imaging::OutputFile out(dir.path(), naming);
            ASSERT_TRUE(out.good());
            out.write("partial", 7);
            // An unnamed file has no name in the folder until it is published.
            EXPECT_EQ(test::folderEntries(dir.path()).size(), out.isUnnamed() ? 0u : 1u);
        }
        EXPECT_TRUE(test::folderEntries(dir.path()).empty());
    }
}

// A writer killed in the middle of a picture leaves nothing behind: its file has no name yet.
// Tried as an ordinary user too, since naming the file must not need root's privileges.
TEST(OutputFile, KilledWriterLeavesNothingAndOrdinaryUsersPublish) {
    test::TempDir dir("tt-killed");
    // Run as root, the child gives up its privileges and must still be able to create files in
    // this folder.
    if (::geteuid() == 0)
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const auto inChild = [&](bool publish) {
        return test::Subprocess::runInChild(
            [&] {
                // The group is changed first, because a process that has given up root's user id
                // may no longer change it.
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    return 3;
                imaging::OutputFile out(dir.path());
                // Exit code 4 tells the parent that the file system offers no unnamed files, which
                // skips the test instead of failing it.
                if (!out.isUnnamed())
                    return 4;
                const std::string bytes(300000, 'x');
                out.write(bytes.data(), bytes.size());
                // SIGKILL cannot be caught, so no destructor runs and only the kernel's closing of
                // the file can make it vanish.
                if (!publish)
                    ::raise(SIGKILL);
                return out.publish([](int k) { return "done-" + std::to_string(k) + ".bin"; }).ok()
                           ? 0
                           : 1;
            },
            std::chrono::seconds(20));
    };
    const test::ProcessEnd killed = inChild(false);
    ASSERT_TRUE(killed.finished);
    if (!killed.signaled && killed.exitCode == 4)
        GTEST_SKIP() << "the temporary file system has no unnamed files";
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_TRUE(test::folderEntries(dir.path()).empty());

    // The killed run left the folder empty, so the first candidate, done-0.bin, is free for this
    // one.
    const test::ProcessEnd published = inChild(true);
    EXPECT_EQ(published.exitCode, 0);
    EXPECT_EQ(test::readFile(dir / "done-0.bin"), std::string(300000, 'x'));
}

TEST(OutputFile, FullDiskFailsWithTheReasonAndLeavesNothing) {
    test::TempDir dir("tt-full");
    test::TmpfsMount disk(dir / "disk", "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "full-disk case skipped: " << disk.why();
    imaging::OutputFile out(dir / "disk");
    // The block is 256 KiB, four times what the mounted disk holds.
    std::vector<char> block(256 * 1024, 'x');
    // The lack of space may show in write or only in close, so either may fail; close is not
    // called once write has failed.
    EXPECT_FALSE(out.write(block.data(), block.size()) && out.close());
    // Publishing after the failure must report the earlier error and must not give a name to the
    // incomplete file.
    platform::Result<void> result = out.publish([](int) { return std::string("never.bin"); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, platform::ErrorKind::Failed);
    EXPECT_EQ(result.error().code, ENOSPC);
    EXPECT_NE(result.error().message.find("No space left"), std::string::npos)
        << result.error().message;
    // The output object is still alive here, so the folder has to be empty without help from its
    // destructor.
    EXPECT_TRUE(test::folderEntries(dir / "disk").empty());
}

} // namespace
} // namespace tt::save
