/*
 * Feeds byte strings to scan_raw_file and checks what it leaves in the recovery object. The scan
 * goes through the data line by line and records markers, then pairs them into spans, which are
 * kept by object number and also by the index of their first marker. The first trailer has a span
 * too, under a number of its own, and the Root, identifier and Encrypt texts are read from the
 * trailers. Most tests spell out offsets that can be counted in the input. The last ones cover
 * progress reports and a stop during the scan.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RecoveryTestSupport.h"
#include "ReferenceScan.h"

namespace tt::test {
namespace {

using recovery::CTolvenAdvanceModeRecCls;
using recovery::kTrailerNumber;
using recovery::ObjectSpan;
using recovery::RawMarker;

class ScanRawFileTest : public RecoveryTest {};

// The result is 0 when not a single marker was found. Each near miss lacks one part of a marker: a
// last letter, the space before "obj", the generation, or a generation made of digits.
TEST_F(ScanRawFileTest, NothingToScanGivesZero) {
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"no marker at all", "%PDF-1.4\nsome text\r\nbinary \x01\x02\x03 and more\n"},
        {"near misses", " 0 ob\nendob\ntraile\n%%EO\n 0obj\n5 obj\n5 x obj\n"},
    };
    for (const auto &c : cases) {
        CTolvenAdvanceModeRecCls recovery;
        EXPECT_EQ(recovery.scan_raw_file(source(c.bytes)), 0) << c.name;
        EXPECT_TRUE(recovery.markers().empty()) << c.name;
    }
}

TEST_F(ScanRawFileTest, UnreadableSourcesGiveZero) {
    CTolvenAdvanceModeRecCls missing;
    EXPECT_EQ(missing.scan_raw_file(dir / "no-such.pdf"), 0);

    // A directory exists and has the right name but cannot be read as a file, which is a different
    // failure from a missing path.
    std::filesystem::create_directory(dir / "folder.pdf");
    CTolvenAdvanceModeRecCls folder;
    EXPECT_EQ(folder.scan_raw_file(dir / "folder.pdf"), 0);
}

// The file holds a complete object, so the empty data and the result 0 can only come from the
// stop.
TEST_F(ScanRawFileTest, StopRequestedOnEntryGivesZeroAndReadsNothing) {
    platform::RunControl stopped;
    stopped.request_stop();
    CTolvenAdvanceModeRecCls recovery(&stopped);
    EXPECT_EQ(recovery.scan_raw_file(source("1 0 obj\nendobj\n")), 0);
    EXPECT_TRUE(recovery.fileData().empty());
    EXPECT_TRUE(recovery.markers().empty());
}

TEST_F(ScanRawFileTest, FileBeyondThirtyTwoBitOffsetsIsRefusedWithoutReading) {
    // A sparse file: its length is over the limit, its blocks are not on disk.
    const auto path = source("1 0 obj\nendobj\n", "huge.pdf");
    // One byte over the limit is the smallest length that must be refused. The error code overload
    // is used so that a file system that cannot hold such a file leads to a skip and not to an
    // exception.
    std::error_code ec;
    std::filesystem::resize_file(path, CTolvenAdvanceModeRecCls::kMaxFileLength + 1, ec);
    if (ec)
        GTEST_SKIP() << "the temporary file system does not take a sparse 4 GiB file";
    CTolvenAdvanceModeRecCls recovery;
    EXPECT_EQ(recovery.scan_raw_file(path), 0);
    EXPECT_TRUE(recovery.fileData().empty());
}

TEST_F(ScanRawFileTest, ObjectSpanRunsFromHeaderLineToOneBytePastEndobj) {
    const std::string bytes = "%PDF-1.4\n12 0 obj\n<</A 1>>\nendobj\n";
    auto recovery = scanned(bytes);
    const auto start = static_cast<std::uint32_t>(bytes.find("12 0 obj"));
    const auto endobj = static_cast<std::uint32_t>(bytes.find("endobj"));
    // In numbers: the header is at 9 and "endobj" at 27, so the span ends at 27 + 7 = 34 and is 25
    // bytes long. The seventh byte is the line end after the six letters.
    const ObjectSpan span{12, start, endobj + 7 - start};

    // An end marker carries no object number, so its third value is 0. The key 0 in spansInOrder
    // below is the index of the S marker in this list.
    EXPECT_EQ(recovery->markers(), (std::vector<RawMarker>{{'S', start, 12}, {'E', endobj, 0}}));
    EXPECT_EQ(recovery->spansByNumber(), (std::map<std::int32_t, ObjectSpan>{{12, span}}));
    EXPECT_EQ(recovery->spansInOrder(), (std::map<std::uint32_t, ObjectSpan>{{0, span}}));
    EXPECT_EQ(recovery->highestNumber(), 12u);
    EXPECT_EQ(recovery->fileData().substr(span.offset, span.length),
              "12 0 obj\n<</A 1>>\nendobj\n");
    EXPECT_EQ(recovery->scanPosition(), bytes.size());
}

TEST_F(ScanRawFileTest, HeaderAfterEndobjOnTheSameLineIsObjectZero) {
    const std::string bytes = "1 0 obj\n<<>>\nendobj 7 0 obj\n<</B 2>>\nendobj\n";
    auto recovery = scanned(bytes);
    // "1 0 obj" pairs with nothing and goes; the line "endobj 7 0 obj" gives S (number read
    // from "endobj 7", so 0) and E, which pair; the last "endobj" stays unpaired.
    EXPECT_EQ(recovery->markers(),
              (std::vector<RawMarker>{{'S', 13, 0}, {'E', 13, 0}, {'E', 37, 0}}));
    // Both markers of the pair have the offset 13 of their common line, so the length is 13 + 7 -
    // 13 = 7: only "endobj" and the space after it.
    EXPECT_EQ(recovery->spansInOrder(),
              (std::map<std::uint32_t, ObjectSpan>{{0, ObjectSpan{0, 13, 7}}}));
    EXPECT_EQ(recovery->spansByNumber().count(7), 0u);
    EXPECT_EQ(recovery->spansByNumber().count(1), 0u);
}

// An object written again by an update keeps its number under a new generation.
TEST_F(ScanRawFileTest, ObjectsOfEveryGenerationAreFound) {
    // The generation may have several digits, up to the format's highest, 65535. The second object
    // starts at 20 and its "endobj" is at 38, so its span has 38 + 7 - 20 = 25 bytes.
    auto recovery = scanned("5 1 obj\n<<>>\nendobj\n12 65535 obj\n<<>>\nendobj\n");
    EXPECT_EQ(recovery->markers(),
              (std::vector<RawMarker>{{'S', 0, 5}, {'E', 13, 0}, {'S', 20, 12}, {'E', 38, 0}}));
    EXPECT_EQ(recovery->spansByNumber().at(5), (ObjectSpan{5, 0, 20}));
    EXPECT_EQ(recovery->spansByNumber().at(12), (ObjectSpan{12, 20, 25}));
}

// The span takes one byte after "endobj", so with CR LF it ends on the CR and the LF belongs to no
// span. The scan position still reaches the end of the file.
TEST_F(ScanRawFileTest, CrAndLfEachCountAsOneByteLine) {
    const std::string bytes = "1 0 obj\r\n<<>>\r\nendobj\r\n";
    auto recovery = scanned(bytes);
    EXPECT_EQ(recovery->markers(), (std::vector<RawMarker>{{'S', 0, 1}, {'E', 15, 0}}));
    EXPECT_EQ(recovery->fileData().substr(0, recovery->spansInOrder().at(0).length),
              "1 0 obj\r\n<<>>\r\nendobj\r");
    EXPECT_EQ(recovery->scanPosition(), bytes.size());
}

// A header that is followed by another header is taken out of the marker list. The second one
// therefore has index 0, which is its key in spansInOrder, and its span is 16 + 7 - 8 = 15 bytes
// long.
TEST_F(ScanRawFileTest, TwoHeadersBeforeEndobjKeepTheSecond) {
    auto recovery = scanned("1 0 obj\n2 0 obj\nendobj\n");
    EXPECT_EQ(recovery->markers(), (std::vector<RawMarker>{{'S', 8, 2}, {'E', 16, 0}}));
    EXPECT_EQ(recovery->spansInOrder(),
              (std::map<std::uint32_t, ObjectSpan>{{0, ObjectSpan{2, 8, 15}}}));
    EXPECT_EQ(recovery->highestNumber(), 2u);
}

TEST_F(ScanRawFileTest, FirstOccurrenceOfANumberWinsAndLaterOnesStillCount) {
    const std::string bytes = "4 0 obj\n<</V 1>>\nendobj\n"
                              "4 0 obj\n<</V 2>>\nendobj\n"
                              "3 0 obj\n<<>>\nendobj\n";
    auto recovery = scanned(bytes);
    ASSERT_EQ(recovery->spansByNumber().size(), 2u);
    EXPECT_EQ(recovery->spansByNumber().at(4).offset, 0u);
    // Keys are the first marker's index: 0 for the first 4, 4 for object 3; the second 4 is
    // not kept (its key would have been 2).
    std::vector<std::uint32_t> keys;
    for (const auto &[key, span] : recovery->spansInOrder())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{0, 4}));
    // The markers of the second object 4 stay in the list although its span is dropped. That is
    // why object 3 has the key 4 and not 2.
    EXPECT_EQ(recovery->markers().size(), 6u);
    EXPECT_EQ(recovery->highestNumber(), 4u);
}

// The first trailer has no Root, so the scan goes on to the second one for it, even though that
// trailer gets no span.
TEST_F(ScanRawFileTest, OnlyTheFirstTrailerIsKeptButRootComesFromTheFirstThatHasOne) {
    const std::string first = "trailer\n<</Size 2>>\n%%EOF\n";
    const std::string bytes =
        "1 0 obj\n<<>>\nendobj\n" + first + "trailer\n<</Root 25 0 R>>\n%%EOF\n";
    auto recovery = scanned(bytes);
    const auto trailerStart = static_cast<std::uint32_t>(bytes.find("trailer"));
    // A trailer span ends with its "%%EOF" line: the "t" after it opens the next trailer.
    const ObjectSpan firstTrailer{kTrailerNumber, trailerStart,
                                  static_cast<std::uint32_t>(first.size())};
    EXPECT_EQ(recovery->spansByNumber().at(kTrailerNumber), firstTrailer);
    EXPECT_EQ(recovery->spansInOrder().size(), 2u);
    // The object's two markers have the indexes 0 and 1, so the first trailer's opening marker is
    // at 2.
    EXPECT_EQ(recovery->spansInOrder().at(2), firstTrailer);
    EXPECT_FALSE(recovery->rootPending());
    EXPECT_EQ(recovery->rootNumberText(), "25");
    // Trailers do not raise the highest object number.
    EXPECT_EQ(recovery->highestNumber(), 1u);
}

// Two bytes past "%%EOF" fit a line ending in CR LF; a line that ends sooner ends the trailer,
// so the next line's bytes stay with the object they open.
TEST_F(ScanRawFileTest, TrailerSpanEndsWithItsEofLine) {
    // In the first case two bytes past "%%EOF" would be the LF and the "1" of "12 0 obj", and the
    // object behind it would be cut. With CR LF both bytes belong to the line end, and in the last
    // case there is nothing left to take.
    const struct {
        std::string after; // what follows "%%EOF"
        std::string tail;  // the span's last bytes
    } cases[] = {
        {"\n12 0 obj\n<<>>\nendobj\n", "%%EOF\n"},
        {"\r\n12 0 obj\n<<>>\nendobj\n", "%%EOF\r\n"},
        {"\r12 0 obj\n<<>>\nendobj\n", "%%EOF\r"},
        {"\n", "%%EOF\n"},
        {"", "%%EOF"},
    };
    for (const auto &c : cases) {
        const std::string bytes =
            "1 0 obj\n<<>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF" + c.after;
        auto recovery = scanned(bytes);
        const ObjectSpan span = recovery->spansByNumber().at(kTrailerNumber);
        const std::string text(recovery->fileData().substr(span.offset, span.length));
        // The smaller of the two sizes keeps the start position from wrapping below zero when a
        // span comes out shorter than expected; the comparison then fails in the normal way.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.tail.size())), c.tail)
            << testing::PrintToString(c.after);
        EXPECT_EQ(span.offset + span.length, bytes.find("%%EOF") + c.tail.size())
            << testing::PrintToString(c.after);
    }
}

// An encrypted file cut inside its last lines: the trailer lost its "%%EOF", or the
// cross-reference stream its "endobj", while the identifier its keys need is still there.
TEST_F(ScanRawFileTest, IdentifierIsReadFromWhatIsLeftOfTheLastTrailer) {
    const std::string object = "1 0 obj\n<</Type/Catalog>>\nendobj\n";
    // What is left at the end counts only if it is a trailer or an object of type XRef. The cut
    // object of type Foo also has an ID, but neither its identifier nor a candidate may come from
    // it.
    const struct {
        const char *name;
        std::string bytes;
        std::string id;
        std::string encrypt;
        std::vector<std::string> candidates;
    } cases[] = {
        {"trailer without its end",
         object + "trailer\n<</Root 1 0 R/ID[<AA><BB>]/Encrypt 5 0 R",
         "[<AA><BB>]",
         "5 0 R",
         {"[<AA><BB>]"}},
        {"cross-reference stream cut in its data",
         object + "7 0 obj\n<</Type/XRef/ID[<CC><DD>]/Encrypt 5 0 R/Length 99>>stream\n\x01\x02",
         "[<CC><DD>]",
         "5 0 R",
         {"[<CC><DD>]"}},
        {"another object cut in its data",
         object + "8 0 obj\n<</Type/Foo/ID[<EE><FF>]/Length 99>>stream\n\x01\x02",
         "",
         "",
         {}},
        // A whole trailer stays the first word; the cut one is a further candidate.
        {"whole trailer before a cut one",
         object + "trailer\n<</ID[<11><22>]>>\n%%EOF\ntrailer\n<</ID[<33><44>]",
         "[<11><22>]",
         "",
         {"[<11><22>]", "[<33><44>]"}},
    };
    for (const auto &c : cases) {
        auto recovery = scanned(c.bytes);
        EXPECT_EQ(recovery->idText(), c.id) << c.name;
        EXPECT_EQ(recovery->encryptText(), c.encrypt) << c.name;
        EXPECT_EQ(recovery->idCandidates(), c.candidates) << c.name;
    }
}

// The text is the number after it was read and printed again: with no digit among the ten bytes it
// is "0", not empty. Finding the key is enough to clear the pending flag, so only the trailer
// without "/Root" leaves it set.
TEST_F(ScanRawFileTest, RootNumberIsReadFromTheTenBytesAfterRoot) {
    const struct {
        std::string trailer;
        bool pending;
        std::string text;
    } cases[] = {
        {"<</Root 25 0 R>>", false, "25"},
        {"<</Size 9/Root -3 0 R>>", false, "-3"},
        {"<</Root/Catalog>>", false, "0"},
        {"<</Root          7 0 R>>", false, "0"},          // the digit is the eleventh byte
        {"<</Root 99999999999 0 R>>", false, "999999999"}, // ten bytes: a space, nine digits
        {"<</Size 4>>", true, ""},
    };
    for (const auto &c : cases) {
        auto recovery = scanned("1 0 obj\nendobj\ntrailer\n" + c.trailer + "\n%%EOF\n");
        EXPECT_EQ(recovery->rootPending(), c.pending) << c.trailer;
        EXPECT_EQ(recovery->rootNumberText(), c.text) << c.trailer;
    }
}

// The span's end is seven bytes past the start of the "%%EOF" line, while its start is where
// "trailer" stands. With two spaces between them "trailer" is at 7 and the length is 7 - 7 = 0,
// with three it is 7 - 8 = -1, and with one it is 7 - 6 = 1. Lengths below 1 give no span.
TEST_F(ScanRawFileTest, TrailerBehindEofOnTheSameLineGivesNoSpan) {
    const struct {
        std::string line;
        bool kept;
        std::string span;
    } cases[] = {
        {"%%EOF  trailer<</Root 5 0 R>>", false, ""},  // length 0
        {"%%EOF   trailer<</Root 5 0 R>>", false, ""}, // length -1
        {"%%EOF trailer<</Root 5 0 R>>", true, "t"},   // length 1
        {"trailer<</Root 5 0 R>>%%EOF", true, "trailer"},
    };
    for (const auto &c : cases) {
        auto recovery = scanned("1 0 obj\nendobj\n" + c.line + "\n");
        // The object and the trailer give two markers each, also when no trailer span is made from
        // them.
        EXPECT_EQ(recovery->markers().size(), 4u) << c.line;
        EXPECT_EQ(recovery->spansByNumber().count(kTrailerNumber), c.kept ? 1u : 0u) << c.line;
        if (c.kept) {
            const ObjectSpan span = recovery->spansInOrder().at(2);
            // Both kept spans end before "/Root", as "t" and as "trailer", so the Root on the same
            // line is not read and stays pending here as well.
            EXPECT_EQ(recovery->fileData().substr(span.offset, span.length), c.span);
        }
        // A dropped trailer is not read either, so its Root does not count.
        EXPECT_TRUE(recovery->rootPending()) << c.line;
    }
}

TEST_F(ScanRawFileTest, SpansNeverReachPastTheEndOfTheFile) {
    // "endobj" and "%%EOF" as the file's last bytes: the spans stop at the end of the data.
    auto object = scanned("1 0 obj\nendobj");
    // "endobj" is at 8, and 8 + 7 would be 15, one more than the 14 bytes there are. The length is
    // limited to the end of the data.
    EXPECT_EQ(object->spansInOrder().at(0), (ObjectSpan{1, 0, 14}));

    auto trailer = scanned("1 0 obj\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF");
    const ObjectSpan span = trailer->spansInOrder().at(2);
    EXPECT_EQ(span.offset + span.length, trailer->fileData().size());
    EXPECT_EQ(trailer->rootNumberText(), "1");
}

// Passing the offset 9999 is not enough: a step has to end there, and steps end at line ends. The
// long line runs past 9999 and 19999 without a line end and reports nothing.
TEST_F(ScanRawFileTest, ProgressIsSentOnlyWhereAScanStepEndsOn9999) {
    const struct {
        const char *name;
        std::string bytes;
        std::size_t events;
    } cases[] = {
        {"CR at 9998, LF at 9999", std::string(9998, 'x') + "\r\n" + std::string(100, 'x'), 1},
        {"LF at 9999", std::string(9999, 'x') + "\n" + std::string(100, 'x'), 1},
        {"one long line", std::string(25000, 'x'), 0},
        {"many short lines",
         [] {
             // Each line has ten bytes, so each LF is at an offset ending in 9. In the 40000 bytes
             // the offsets 9999, 19999, 29999 and 39999 are such line ends, which gives four
             // reports.
             std::string s;
             for (int i = 0; i < 4000; ++i)
                 s += "12 0 obj\r\n";
             return s;
         }(),
         4},
    };
    for (const auto &c : cases) {
        RecordingSink sink;
        CTolvenAdvanceModeRecCls recovery(nullptr, &sink);
        recovery.scan_raw_file(source(c.bytes));
        EXPECT_EQ(sink.values.size(), c.events) << c.name;
        // The values themselves are compared with those of the reference scan over the same bytes.
        EXPECT_EQ(sink.values, referenceScan(c.bytes).progress) << c.name;
    }
    // 9999 of 10100 bytes read: 990 per mille in single precision.
    RecordingSink sink;
    CTolvenAdvanceModeRecCls recovery(nullptr, &sink);
    recovery.scan_raw_file(source(std::string(9999, 'x') + "\n" + std::string(100, 'x')));
    EXPECT_EQ(sink.values, std::vector<int>{990});
}

// The sink requests the stop from inside its first progress call. No second report follows, and
// the scan ends before the end of the data but still gives 1, because markers were found before
// the stop.
TEST_F(ScanRawFileTest, StopDuringTheScanEndsItEarly) {
    std::string bytes;
    for (int i = 0; bytes.size() < 400000; ++i)
        bytes += std::to_string(i) + " 0 obj <<>> endobj\n";
    // The sink owns the control that the recovery object polls, so it is declared first and
    // outlives it.
    RecordingSink stopper(true);
    CTolvenAdvanceModeRecCls recovery(&stopper.control, &stopper);
    EXPECT_EQ(recovery.scan_raw_file(source(bytes)), 1);
    EXPECT_EQ(stopper.values.size(), 1u);
    EXPECT_LT(recovery.scanPosition(), bytes.size());
    EXPECT_FALSE(recovery.markers().empty());
}

// The first line ends at 9999 and triggers the report that requests the stop. The only object
// comes after 300000 further bytes and is not reached, so no marker exists and the result is 0,
// unlike in the test above.
TEST_F(ScanRawFileTest, StopBeforeAnyMarkerGivesZero) {
    const std::string bytes =
        std::string(9999, 'x') + "\n" + std::string(300000, 'y') + "\n1 0 obj\nendobj\n";
    RecordingSink stopper(true);
    CTolvenAdvanceModeRecCls recovery(&stopper.control, &stopper);
    EXPECT_EQ(recovery.scan_raw_file(source(bytes)), 0);
    EXPECT_TRUE(recovery.markers().empty());
}

} // namespace
} // namespace tt::test
