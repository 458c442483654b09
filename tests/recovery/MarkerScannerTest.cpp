/*
 * Compares the marker scanner, and the recovery built on it, with referenceScan, a separate walk
 * over the same bytes. Random documents are generated from fixed seeds and given to both sides,
 * and the results must be equal. The first test runs the scanner directly on a padded buffer and
 * compares line markers and progress; the second goes through scan_raw_file and compares the
 * paired markers, the object spans and what was learnt about the root.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "RecoveryTestSupport.h"
#include "ReferenceScan.h"
#include "recovery/MarkerScanner.h"

namespace tt::test {
namespace {

using recovery::CTolvenAdvanceModeRecCls;
using recovery::MarkerScanner;
using recovery::RawMarker;

// Random documents made of the four strings, their near misses, line ends and filler, so that
// strings land on every position relative to the scanner's 64-byte blocks and to line ends.
std::string randomDocument(std::mt19937 &random, std::size_t targetLength) {
    static const std::vector<std::string> tokens = {" 0 obj",
                                                    "endobj",
                                                    "trailer",
                                                    "%%EOF",
                                                    "\r",
                                                    "\n",
                                                    "\r\n",
                                                    "12",
                                                    "-3",
                                                    " ",
                                                    "e",
                                                    "j",
                                                    "t",
                                                    "r",
                                                    "%",
                                                    "F",
                                                    "/Root 7 0 R",
                                                    " 0 objendobj",
                                                    "endobj 5 0 obj",
                                                    "trailer%%EOF",
                                                    "%%EOF  trailer",
                                                    " 1 obj",
                                                    " 12 obj",
                                                    "7 65535 obj",
                                                    " obj",
                                                    "x obj",
                                                    "3",
                                                    "endob",
                                                    "trai",
                                                    "%%EO",
                                                    std::string(1, '\0'),
                                                    "<</Type/Page/Parent 3 0 R>>",
                                                    "Root"};
    // Pieces are added until the target length is reached. Of four equally likely draws, one adds
    // up to 199 random bytes, one adds up to 89 times 'x', and two add a token, so about half of
    // the pieces are tokens.
    std::string doc;
    while (doc.size() < targetLength) {
        switch (random() % 4) {
        case 0: {
            // The 'x' only sets the length; the loop below overwrites each byte.
            std::string filler(random() % 200, 'x');
            for (char &c : filler)
                c = static_cast<char>(random() % 256);
            doc += filler;
            break;
        }
        case 1:
            doc += std::string(random() % 90, 'x');
            break;
        default:
            doc += tokens[random() % tokens.size()];
        }
    }
    // Cuts the last piece to the exact length, so a document may end in the middle of a string,
    // such as "endob" from "endobj".
    doc.resize(targetLength);
    return doc;
}

class ProgressList : public recovery::ScanProgressSink {
public:
    // Keeps each report in order, so the comparison also catches one that is missing, repeated or
    // out of turn.
    void scanProgress(int perMille) override { values.push_back(perMille); }
    std::vector<int> values;
};

TEST(MarkerScannerTest, FindsTheSameMarkersAndProgressAsAByteByByteWalk) {
    // mt19937 gives the same sequence for a seed on every platform, so the round number in a
    // failure message is enough to meet the same document again.
    std::mt19937 random(20240611);
    // Stays 1 throughout, and run is expected to get to the end of the document each time.
    const std::atomic<std::int32_t> running{1};
    for (int round = 0; round < 400; ++round) {
        // 200 short documents of 0 to 299 bytes, among them possibly empty ones, then 200 of up to
        // 44999 bytes.
        const std::size_t length = round < 200 ? random() % 300 : random() % 45000;
        const std::string doc = randomDocument(random, length);
        // Padding of arbitrary bytes: nothing past the length may count.
        std::string padded = doc + std::string(MarkerScanner::kPadding, '\n');
        // Mixes an 'e' into the line ends at every third byte, beginning right behind the
        // document, so a scan that took the padding for content would meet both letters and line
        // ends.
        for (std::size_t i = doc.size(); i < padded.size(); i += 3)
            padded[i] = 'e';

        const ReferenceScan expected = referenceScan(doc);
        // Both settings must give identical markers and progress. Each pass has its own scanner,
        // list and sink, so nothing carries over.
        for (const bool wide : {true, false}) {
            std::vector<RawMarker> markers;
            ProgressList progress;
            MarkerScanner scanner(padded.data(), doc.size(), running, &progress);
            EXPECT_EQ(scanner.run(markers, wide), doc.size());
            ASSERT_EQ(markers, expected.lineMarkers) << "round " << round << " wide " << wide;
            ASSERT_EQ(progress.values, expected.progress) << "round " << round;
        }
    }
}

class ScanAgainstReferenceTest : public RecoveryTest {};

TEST_F(ScanAgainstReferenceTest, PairsAndSpansMatchTheRules) {
    std::mt19937 random(77);
    for (int round = 0; round < 150; ++round) {
        const std::string doc = randomDocument(random, random() % 6000);
        CTolvenAdvanceModeRecCls recovery;
        const std::int32_t result = recovery.scan_raw_file(source(doc));
        const ReferenceScan expected = referenceScan(doc);
        // The scan gives 0 exactly when the reference finds no line marker, otherwise 1. After a 0
        // the remaining comparisons are skipped.
        ASSERT_EQ(result, expected.lineMarkers.empty() ? 0 : 1) << "round " << round;
        if (result == 0)
            continue;
        ASSERT_EQ(recovery.markers(), expected.markers) << "round " << round;
        ASSERT_EQ(recovery.spansByNumber(), expected.spansByNumber) << "round " << round;
        ASSERT_EQ(recovery.spansInOrder(), expected.spansInOrder) << "round " << round;
        EXPECT_EQ(recovery.highestNumber(), expected.highestNumber);
        EXPECT_EQ(recovery.rootPending(), expected.rootPending);
        EXPECT_EQ(recovery.rootNumberText(), expected.rootNumberText);
        for (const auto &[key, span] : recovery.spansInOrder()) {
            // Beyond equality with the reference, two rules hold for each span: its key is even,
            // and it ends within the document.
            EXPECT_EQ(key % 2, 0u);
            // The sum is formed in 64 bits, so a span with a huge offset or length can't wrap
            // around and seem to fit.
            EXPECT_LE(std::uint64_t{span.offset} + span.length, doc.size());
        }
    }
}

} // namespace
} // namespace tt::test
