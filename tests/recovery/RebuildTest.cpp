/*
 * Runs the two rebuilds over short hand-written PDF texts and compares what they write, mostly
 * byte for byte. A test scans its bytes, then calls firstRebuild for the rebuild that collects the
 * page objects, or secondRebuild for the one that leaves recognised pages out. Both work on the
 * same recovery object, and its highest number, page tree root and catalog number carry over from
 * one call to the next, so the order of the calls changes the numbers expected. The later tests
 * cover stopped and failing writes, output paths that already exist, and the file identifier in
 * copied trailers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "RecoveryTestSupport.h"
#include "support/PdfBuilder.h"

namespace tt::test {
namespace {

using recovery::CTolvenAdvanceModeRecCls;

class RebuildTest : public RecoveryTest {};

// A catalog, a page tree of root 3 with the intermediate nodes 9 and 10, and four pages.
const std::string kCatalog1 = "1 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n";
// Of the three nodes 3, 9 and 10 this one has the lowest number, so the first rebuild gives 3 to
// the new page tree root.
const std::string kNode3 = "3 0 obj\n<</Type/Pages/Kids[9 0 R 10 0 R]/Count 4>>\nendobj\n";
const std::string kNode9 =
    "9 0 obj\n<</Type/Pages/Parent 3 0 R/Kids[4 0 R 5 0 R]/Count 2>>\nendobj\n";
const std::string kNode10 =
    "10 0 obj\n<</Type/Pages/Parent 3 0 R/Kids[6 0 R 7 0 R]/Count 2>>\nendobj\n";
const std::string kPage4 = "4 0 obj\n<</Type/Page/Parent 9 0 R/MediaBox[0 0 10 10]>>\nendobj\n";
const std::string kPage5 = "5 0 obj\n<</Type/Page/Parent 9 0 R/Rotate 0>>\nendobj\n";
// Pages 6 and 7 name a parent of two digits, pages 4 and 5 one of a single digit. Rewriting both
// to 3 shows the two outcomes side by side: "10 0 R" becomes "3 0 R" plus a space, while "9 0 R"
// keeps its length without padding.
const std::string kPage6 = "6 0 obj\n<</Type/Page/Parent 10 0 R/Rotate 0>>\nendobj\n";
const std::string kPage7 = "7 0 obj\n<</Type/Page/Parent 10 0 R/Rotate 0>>\nendobj\n";
// The scan finds a Root here, and that decides whether a rebuild appends a trailer of its own.
// Root already names catalog 1, so the rewritten reference is identical and the text is expected
// back unchanged.
const std::string kTrailerRoot1 = "trailer\n<</Root 1 0 R/Size 11>>\n%%EOF\n";

// The new catalog and page tree root come first, then the source objects in their order. Nodes 3,
// 9 and 10 are not copied, but the source catalog is, so the output holds object 1 twice. The four
// pages become direct kids of root 3.
TEST_F(RebuildTest, FirstRebuildFlattensThePageTreeAroundTheLowestNode) {
    auto recovery = scanned("%PDF-1.4\n" + kCatalog1 + kNode3 + kNode9 + kNode10 + kPage4 + kPage5 +
                            kPage6 + kPage7 + kTrailerRoot1);
    EXPECT_EQ(recovery->highestNumber(), 10u);

    const std::string expected =
        kRebuiltHeader + rebuiltCatalog("1", "3") +
        rebuiltPagesRoot("3", "4", "4 0 R 5 0 R 6 0 R 7 0 R ") + kCatalog1 +
        "4 0 obj\n<</Type/Page/Parent 3 0 R/MediaBox[0 0 10 10]>>\nendobj\n"
        "5 0 obj\n<</Type/Page/Parent 3 0 R/Rotate 0>>\nendobj\n"
        "6 0 obj\n<</Type/Page/Parent 3 0 R /Rotate 0>>\nendobj\n"
        "7 0 obj\n<</Type/Page/Parent 3 0 R /Rotate 0>>\nendobj\n" +
        kTrailerRoot1; // the source trailer names a Root, so none is appended
    EXPECT_EQ(firstRebuild(*recovery), expected);
    // The rebuild raises the highest number by one, from 10 to 11. The second rebuild below starts
    // from this raised value, which is why its root is 13 there; without a first rebuild it would
    // be two above the scan's highest.
    EXPECT_EQ(recovery->highestNumber(), 11u);
    EXPECT_EQ(recovery->pagesRootNumber(), 3u);
    EXPECT_EQ(recovery->catalogNumber(), 1);
    EXPECT_FALSE(recovery->catalogPending());
    // The three dropped spans are the old nodes 3, 9 and 10, whose place the one new root takes.
    EXPECT_EQ(recovery->droppedKeys().size(), 3u);

    // The second rebuild goes on from there: the catalog is found again and left out, the
    // page tree root takes the number H + 3, and only the catalog counts.
    EXPECT_EQ(secondRebuild(*recovery), kRebuiltHeader + rebuiltCatalog("1", "13") +
                                            rebuiltPagesRoot("13", "2", "1 0 R") + kTrailerRoot1);
}

// The catalog names 12 as its page tree and the pages name 40 as their parent. With no node in the
// file the pages win: the root becomes 40, the pages stay as they are, and the catalog's "12" is
// overwritten with "40".
TEST_F(RebuildTest, WithoutNodesTheRootTakesTheNumberThePagesName) {
    const std::string catalog = "2 0 obj\n<</Type/Catalog/Pages 12 0 R>>\nendobj\n";
    const std::string page5 = "5 0 obj\n<</Type/Page/Parent 40 0 R/Rotate 0>>\nendobj\n";
    const std::string page6 = "6 0 obj\n<</Type/Page/Parent 40 0 R/Rotate 0>>\nendobj\n";
    const std::string image =
        "8 0 obj\n<</Subtype/Image/Length 3>>stream\nabc\nendstream\nendobj\n";
    // Same number as the image before it but other data, so the expected output shows which of the
    // two survives: the first, with "abc".
    const std::string duplicate =
        "8 0 obj\n<</Subtype/Image/Length 3>>stream\nxyz\nendstream\nendobj\n";
    auto recovery = scanned(catalog + page5 + page6 + image + duplicate);

    // No trailer names a Root: one is appended, naming the catalog's own number, so the
    // rebuilt file holds two objects numbered 2. The duplicate 8 is not copied.
    EXPECT_EQ(firstRebuild(*recovery), kRebuiltHeader + rebuiltCatalog("2", "40") +
                                           rebuiltPagesRoot("40", "2", "5 0 R 6 0 R ") +
                                           "2 0 obj\n<</Type/Catalog/Pages 40 0 R>>\nendobj\n" +
                                           page5 + page6 + image + rebuiltTrailer("2"));
}

// The root's number is kept as text and stays empty when neither a node nor a Parent supplies one.
// The expected output therefore has " 0 obj" for the root and "/Pages  0 R" in the catalog.
TEST_F(RebuildTest, WithoutNodesAndParentsThePageTreeRootHasAnEmptyNumber) {
    const std::string page = "4 0 obj\n<</Type/Page>>\nendobj\n";
    auto recovery = scanned(page);
    // Nothing names a catalog or a root: the catalog takes the raised highest number, 5.
    EXPECT_EQ(firstRebuild(*recovery), kRebuiltHeader + rebuiltCatalog("5", "") +
                                           rebuiltPagesRoot("", "1", "4 0 R ") + page +
                                           rebuiltTrailer("5"));
}

// The new reference is written over the old one in the scanned data without changing its length,
// since the spans hold offsets into that data. A shorter text is padded with spaces and a longer
// one is cut: "/Pages 123 0 R" has 14 bytes, the old "/Pages 3 0 R" only 12, so "/Pages 123 0"
// remains. If no R is found near enough, nothing is written and the catalog stays pending.
TEST_F(RebuildTest, CatalogPagesReferenceIsRewrittenInPlace) {
    const struct {
        const char *name;
        std::string pages;
        std::string rootNode;
        std::string rewritten;
        bool pending;
    } cases[] = {
        {"shorter number", "/Pages 12 0 R", "5", "/Pages 5 0 R ", false},
        {"longer number is cut", "/Pages 3 0 R", "123", "/Pages 123 0", false},
        {"wide reference is filled with spaces", "/Pages 5 0" + std::string(11, ' ') + "R", "3",
         "/Pages 3 0 R" + std::string(10, ' '), false},
        {"no R within reach", "/Pages 7                     0 R", "3",
         "/Pages 7                     0 R", true},
    };
    for (const auto &c : cases) {
        const std::string catalog = "1 0 obj\n<</Type/Catalog" + c.pages + ">>\nendobj\n";
        const std::string node = c.rootNode + " 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n";
        auto recovery = scanned(catalog + node);
        // Called for its effect on the scanned data only; the file it writes is not looked at
        // here.
        firstRebuild(*recovery);
        const auto span = recovery->spansByNumber().at(1);
        EXPECT_EQ(recovery->fileData().substr(span.offset, span.length),
                  "1 0 obj\n<</Type/Catalog" + c.rewritten + ">>\nendobj\n")
            << c.name;
        EXPECT_EQ(recovery->catalogPending(), c.pending) << c.name;
        // The rest of the data is untouched.
        EXPECT_EQ(recovery->fileData().substr(span.length), node) << c.name;
    }
}

// The bytes from "/Parent" to the next "/" are the room for the new reference. For root 123 and
// "/Parent 9 0 R" that is 13 bytes, so "/Parent 123 0 R" loses its last two. Where ">>" follows
// and no further key bounds the room, the page is copied unchanged.
TEST_F(RebuildTest, PageParentReferenceIsRewrittenUpToTheNextKey) {
    const struct {
        const char *name;
        std::string rootNode;
        std::string parent;
        std::string rewritten;
    } cases[] = {
        {"same length", "3", "/Parent 9 0 R/Rotate 0>>", "/Parent 3 0 R/Rotate 0>>"},
        {"padded", "3", "/Parent 10 0 R/Rotate 0>>", "/Parent 3 0 R /Rotate 0>>"},
        {"cut", "123", "/Parent 9 0 R/Rotate 0>>", "/Parent 123 0/Rotate 0>>"},
        {"followed by >>", "3", "/Parent 9 0 R>>", "/Parent 9 0 R>>"},
    };
    for (const auto &c : cases) {
        const std::string node = c.rootNode + " 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n";
        auto recovery = scanned(node + "4 0 obj\n<</Type/Page" + c.parent + "\nendobj\n");
        const std::string rebuilt = firstRebuild(*recovery);
        EXPECT_NE(rebuilt.find("4 0 obj\n<</Type/Page" + c.rewritten + "\nendobj\n"),
                  std::string::npos)
            << c.name << ": " << rebuilt;
    }
}

// The trailer keeps its length as well. "/Root 12 0 R" has 12 bytes and "/Root 7 0 R" has 11, so
// one space fills the gap; the wide reference has 22 bytes and gets eleven spaces.
TEST_F(RebuildTest, TrailerRootIsPointedAtTheCatalog) {
    const struct {
        const char *name;
        std::string root;
        std::string rewritten;
    } cases[] = {
        {"longer old number", "/Root 12 0 R", "/Root 7 0 R "},
        {"same length", "/Root 1 0 R", "/Root 7 0 R"},
        {"wide reference", "/Root 1     0        R", "/Root 7 0 R           "},
    };
    const std::string catalog = "7 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n";
    for (const auto &c : cases) {
        const std::string trailer = "trailer\n<<" + c.root + "/Size 9>>\n%%EOF\n";
        auto recovery = scanned(catalog + trailer);
        EXPECT_FALSE(recovery->rootPending()) << c.name;
        const std::string rebuilt = firstRebuild(*recovery);
        const std::string expectedTrailer = "trailer\n<<" + c.rewritten + "/Size 9>>\n%%EOF\n";
        // The trailer is the last thing copied, and nothing may follow it because the source names
        // a Root. Comparing the end of the output checks both.
        EXPECT_EQ(rebuilt.substr(rebuilt.size() - expectedTrailer.size()), expectedTrailer)
            << c.name;
    }
}

TEST_F(RebuildTest, SecondRebuildAfterAnEmptyScan) {
    CTolvenAdvanceModeRecCls recovery;
    EXPECT_EQ(recovery.scan_raw_file(source("no markers here\n")), 0);
    // The second rebuild succeeds even though the scan found nothing. With no object to count, the
    // page count is just the extra one, and root and catalog take the fresh numbers 2 and 3.
    EXPECT_EQ(secondRebuild(recovery), kRebuiltHeader + rebuiltCatalog("3", "2") +
                                           rebuiltPagesRoot("2", "1", "1 0 R") +
                                           rebuiltTrailer("3"));
    EXPECT_EQ(recovery.highestNumber(), 3u);
}

// A page is recognised when "/Page" follows "/Type" directly or after a tab, and is then left out.
// With a space between them it is not recognised, so object 4 is copied like any other object. The
// node and the source catalog are left out too.
TEST_F(RebuildTest, SecondRebuildKeepsWhatItsPageTestsDoNotKnow) {
    const std::string spacedPage = "4 0 obj\n<</Type /Page/Parent 3 0 R>>\nendobj\n";
    const std::string page = "5 0 obj\n<</Type/Page/Parent 3 0 R>>\nendobj\n";
    const std::string tabPage = "6 0 obj\n<</Type\t/Page/Parent 3 0 R>>\nendobj\n";
    const std::string node = "3 0 obj\n<</Type/Pages/Kids[4 0 R 5 0 R 6 0 R]/Count 3>>\nendobj\n";
    const std::string image = "8 0 obj\n<</Subtype/Image>>\nendobj\n";
    const std::string trailer = "trailer\n<</Size 9/Root 1 0 R>>\n%%EOF\n";
    auto recovery = scanned(spacedPage + page + tabPage + node + image + kCatalog1 + trailer);
    // Counted: the page written "Type /Page", the image and the catalog, plus one.
    EXPECT_EQ(secondRebuild(*recovery), kRebuiltHeader + rebuiltCatalog("1", "10") +
                                            rebuiltPagesRoot("10", "4", "1 0 R") + spacedPage +
                                            image + trailer);
    EXPECT_EQ(recovery->catalogNumber(), 1);
}

// No catalog object exists, so the new catalog takes the number 25 that the trailer already refers
// to, and the trailer can be copied unchanged. The root is 8 + 2 = 10, and the count is the image
// plus one.
TEST_F(RebuildTest, SecondRebuildNamesTheTrailersRootWithoutACatalog) {
    const std::string image = "8 0 obj\n<</Subtype/Image>>\nendobj\n";
    const std::string trailer = "trailer\n<</Root 25 0 R>>\n%%EOF\n";
    auto recovery = scanned(image + trailer);
    EXPECT_EQ(secondRebuild(*recovery), kRebuiltHeader + rebuiltCatalog("25", "10") +
                                            rebuiltPagesRoot("10", "2", "1 0 R") + image + trailer);
}

// The directory iterator holds a descriptor of its own while it counts. That adds the same to each
// call, so only the difference between two calls means something.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(RebuildTest, FailuresGiveFailureResultsAndLeaveNoFileOpen) {
    const std::string bytes = kCatalog1 + kNode3 + kPage4 + kTrailerRoot1;
    {
        // The control is declared before the recovery object that polls it, so it is destroyed
        // after it. The stop is requested only once the scan is done; the scan itself still gives
        // 1 and the rebuilds are what gets stopped.
        platform::RunControl stopped;
        auto recovery = scanned(bytes, 1, &stopped);
        stopped.request_stop();
        EXPECT_FALSE(recovery->rebuild_from_page_objects(dir / "a.pdf"));
        EXPECT_EQ(recovery->rebuild_without_page_objects(dir / "b.pdf"), 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "a.pdf"));
    }
    {
        auto recovery = scanned(bytes);
        // The parent directory does not exist, so the output cannot be created.
        EXPECT_FALSE(recovery->rebuild_from_page_objects(dir / "missing" / "a.pdf"));
        EXPECT_EQ(recovery->rebuild_without_page_objects(dir / "missing" / "b.pdf"), 0);
        // Each rebuild raised the highest number all the same.
        EXPECT_EQ(recovery->highestNumber(), 6u);
    }
    // The skip leaves the whole test, so this block stands last and the two cases above have run
    // by then.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full to fail writes with";
    {
        // Every write fails: both rebuilds report it, and neither keeps the file open.
        auto recovery = scanned(bytes);
        // Taken after the scan, so that only descriptors left behind by the two rebuilds can
        // change the count.
        const std::size_t before = openDescriptors();
        EXPECT_FALSE(recovery->rebuild_from_page_objects("/dev/full"));
        EXPECT_EQ(recovery->rebuild_without_page_objects("/dev/full"), 0);
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST_F(RebuildTest, RebuiltFileReplacesAnExistingOneButNotThroughALink) {
    auto recovery = scanned(kPage4);
    const auto target = dir / "elsewhere.txt";
    writeFile(target, "keep me");
    std::filesystem::create_symlink(target, dir / "link.pdf");
    // A symbolic link as output path is refused, and the file it points to must keep its content.
    EXPECT_FALSE(recovery->rebuild_from_page_objects(dir / "link.pdf"));
    EXPECT_EQ(readFile(target), "keep me");

    // The old file is made much longer than the rebuilt one, so if it were overwritten without
    // being truncated, some of its z bytes would remain at the end.
    writeFile(dir / "old.pdf", std::string(5000, 'z'));
    EXPECT_EQ(recovery->rebuild_without_page_objects(dir / "old.pdf"), 1);
    const std::string rebuilt = readFile(dir / "old.pdf");
    EXPECT_EQ(rebuilt.find("zzz"), std::string::npos);
    EXPECT_EQ(rebuilt.substr(0, kRebuiltHeader.size()), kRebuiltHeader);
}

// A linearized encrypted file whose first trailer's identifier is damaged and whose last trailer
// is cut after its own: the rebuilds copy the first trailer, which must not name the wrong one.
TEST_F(RebuildTest, CopiedTrailersCarryTheIdentifierThatOpensTheFile) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed (scripts/install-deps.sh)";
    PdfBuilder pdf;
    pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
    pdf.write(dir / "plain.pdf");
    // Linearizing gives the file a trailer near its start besides the one at its end, which this
    // test needs. The cipher left by --use-aes=n counts as weak, hence --allow-weak-crypto.
    const std::string command = "qpdf --allow-weak-crypto --linearize --encrypt '' owner 128 "
                                "--use-aes=n -- '" +
                                (dir / "plain.pdf").string() + "' '" +
                                (dir / "encrypted.pdf").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string bytes = readFile(dir / "encrypted.pdf");
    // Cuts right after the "]" that closes the last identifier, so the last trailer loses its
    // "%%EOF" while its identifier stays whole.
    bytes = bytes.substr(0, bytes.find(']', bytes.rfind("/ID")) + 1);
    const std::size_t first = bytes.find("/ID") + 6; // the first hex digit of the first string
    // Keeps whatever stands between "/ID" and the array. The checks below start at the "[" for
    // that reason.
    const std::string good = bytes.substr(bytes.rfind("/ID") + 3);
    const struct {
        const char *name;
        std::string damaged;
        bool ownTrailer;
    } cases[] = {
        // A digit changed: the copy carries the good identifier in the same bytes.
        {"digit changed",
         bytes.substr(0, first) + (bytes[first] == '0' ? "1" : "0") + bytes.substr(first + 1),
         false},
        // Two digits lost: the good identifier does not fit; the rebuilds end in a trailer of
        // their own that carries it.
        {"digits lost", bytes.substr(0, first) + bytes.substr(first + 2), true},
    };
    for (const auto &c : cases) {
        auto recovery = scanned(c.damaged);
        EXPECT_EQ(recovery->idText(), good.substr(good.find('['))) << c.name;
        // The elements of a braced list are evaluated from left to right, so the first rebuild has
        // run before the second one starts.
        for (const std::string &rebuilt : {firstRebuild(*recovery), secondRebuild(*recovery)}) {
            const std::size_t id = rebuilt.find("/ID");
            ASSERT_NE(id, std::string::npos) << c.name;
            EXPECT_EQ(rebuilt.substr(id + 3, good.size() - good.find('[')),
                      good.substr(good.find('[')))
                << c.name;
            EXPECT_EQ(rebuilt.find("/ID", id + 3), std::string::npos) << c.name;
            // A trailer the rebuild appends itself ends in "%%EOF" with nothing behind it. A
            // copied trailer brings its line end along, so the output is then longer than the
            // position after "%%EOF".
            EXPECT_EQ(rebuilt.rfind("%%EOF") + 5 == rebuilt.size(), c.ownTrailer) << c.name;
        }
    }
}

} // namespace
} // namespace tt::test
