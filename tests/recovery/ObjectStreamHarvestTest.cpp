#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "RecoveryTestSupport.h"
#include "recovery/ObjectStreamHarvest.h"
#include "support/PdfBuilder.h"
#include "support/Subprocess.h"

namespace tt::test {
namespace {

using recovery::ObjectStreamHarvest;

// The content of an object stream: the index (number and offset pairs) and the objects.
struct StreamContent {
    std::string first; // the value of /First
    std::string data;
    std::string count; // the value of /N
};

// Each offset counts from the first object, not from the start of the data, and /First is the
// length of the index. Objects 4 and 5 of kTwo give the index "4 0 5 12 ": "/DeviceGray" and its
// line end take 12 characters, and the index itself takes 9, so first is "9".
StreamContent content(const std::vector<std::pair<int, std::string>> &objects) {
    std::string index;
    std::string bodies;
    for (const auto &[number, body] : objects) {
        index += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    return {std::to_string(index.size()), index + bodies, std::to_string(objects.size())};
}

// Changes only the first occurrence. A text that is not found fails the test, since the case would
// otherwise run on unchanged bytes.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A non-empty n replaces the true count in /N, which lets a case claim more objects than the index
// holds. /Length is taken from the data as written, after compression.
std::string objectStream(int number, const StreamContent &c, bool flate = true,
                         const std::string &n = "") {
    const std::string count = n.empty() ? c.count : n;
    const std::string data = flate ? PdfBuilder::deflate(c.data) : c.data;
    return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + count + " /First " + c.first +
           (flate ? " /Filter /FlateDecode" : "") + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

std::map<int, std::string> harvested(const std::string &bytes,
                                     std::vector<bool> *complete = nullptr) {
    const std::atomic<std::int32_t> running{1};
    const ObjectStreamHarvest harvest(bytes, running);
    // One flag is appended per listed stream, so the caller passes an empty vector.
    if (complete)
        for (const auto &stream : harvest.streams())
            complete->push_back(stream.complete);
    return {harvest.objects().begin(), harvest.objects().end()};
}

const std::string kPage = "<< /Type/Page /Parent 2 0 R /MediaBox [0 0 9 9] >>";
// Has to stay below kPage: globals of one file are initialised in the order of their definition.
const StreamContent kTwo = content({{4, "/DeviceGray"}, {5, kPage}});
const std::map<int, std::string> kTwoObjects = {{4, "/DeviceGray"}, {5, kPage}};

TEST(ObjectStreamHarvestTest, ReadsTheObjectsOfEveryStreamItCanDecode) {
    const std::string compressed = objectStream(9, kTwo);
    const std::string cutData = compressed.substr(0, compressed.find("stream\n") + 7 + 3);
    const struct {
        const char *name;
        std::string bytes;
        std::map<int, std::string> objects;
        std::vector<bool> complete;
    } cases[] = {
        {"deflated", compressed, kTwoObjects, {true}},
        {"plain", objectStream(9, kTwo, false), kTwoObjects, {true}},
        {"its endobj gone",
         "%PDF-1.5\n" + compressed.substr(0, compressed.rfind("endobj")) +
             "\n10 0 obj\n<< >>\nendobj\n",
         kTwoObjects,
         {true}},
        // The last object's text may be cut where the data ends: it is left out.
        {"cut in its data", cutData, {}, {false}},
        {"more objects named than indexed", objectStream(9, kTwo, true, "3"), kTwoObjects, {false}},
        {"an index running backwards",
         objectStream(9, {kTwo.first, "4 20 5 0 " + kTwo.data.substr(std::stoi(kTwo.first)), "2"}),
         {},
         {false}},
        {"a number out of range",
         objectStream(9, content({{0, "/DeviceRGB"}, {4, "/DeviceGray"}, {99999999, "1"}})),
         {{4, "/DeviceGray"}},
         {false}},
        // Read as 32 bits it would be object 4.
        {"a number past 2^32",
         objectStream(9, {"18", "4294967300 0 5 12 /DeviceGray\n" + kPage + "\n", "2"}),
         {{5, kPage}},
         {false}},
        {"a second filter",
         replaced(compressed, "/Filter /FlateDecode", "/Filter [/FlateDecode /A85]"),
         {},
         {}},
        {"a predictor",
         replaced(compressed, "/Filter", "/DecodeParms << /Predictor 12 >> /Filter"),
         {},
         {}},
        {"/N by reference", replaced(compressed, "/N 2", "/N 3 0 R"), {}, {}},
        {"/ObjStmX is another name", replaced(compressed, "/ObjStm", "/ObjStmX"), {}, {}},
    };
    for (const auto &c : cases) {
        std::vector<bool> complete;
        EXPECT_EQ(harvested(c.bytes, &complete), c.objects) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
    }
}

TEST(ObjectStreamHarvestTest, LaterStreamReplacesAnEarlierOne) {
    // Replacement goes object by object: 4 comes from the later stream, while 6, which only the
    // earlier one holds, remains.
    const std::string bytes = objectStream(9, content({{4, "/DeviceRGB"}, {6, "1"}})) +
                              objectStream(10, content({{4, "/DeviceGray"}}));
    EXPECT_EQ(harvested(bytes), (std::map<int, std::string>{{4, "/DeviceGray"}, {6, "1"}}));
}

TEST(ObjectStreamHarvestTest, InflationStopsAtItsBound) {
    // A small stream that inflates to far more than any object stream holds.
    std::string data = "4 0 " + std::string(ObjectStreamHarvest::kMaxStreamBytes + 4096, ' ');
    // The index "4 0 " is four characters long, hence /First 4; the one object is nothing but
    // spaces, 4096 more than the bound. As the output is cut off, the stream is incomplete and its
    // object is left out.
    const std::string bytes = objectStream(9, {"4", data, "1"});
    std::vector<bool> complete;
    EXPECT_TRUE(harvested(bytes, &complete).empty());
    EXPECT_EQ(complete, std::vector<bool>{false});
}

// Thirty thousand object headers naming /ObjStm, none of them with its data: each looks for
// "stream" within its reach only, so the harvest ends at once instead of reading the rest of
// the file once per header. The same for streams without "endstream". Run in a child, so that a
// hang fails the test instead of holding it.
TEST(ObjectStreamHarvestTest, HeadersWithoutTheirDataEndAtOnce) {
    std::string noData, noEnd;
    for (int i = 1; i <= 30000; ++i) {
        noData += std::to_string(i) + " 0 obj << /Type /ObjStm /N 1 /First 4 >> endobj\n";
        noEnd += std::to_string(i) + " 0 obj << /Type /ObjStm /N 1 /First 4 >> stream\n4 0 1 ";
    }
    const ProcessEnd end = Subprocess::runInChild(
        [&] {
            std::vector<bool> complete;
            if (!harvested(noData, &complete).empty() || !complete.empty())
                return 1;
            harvested(noEnd, &complete);
            return complete.empty() ? 2 : 0;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exitCode, 0);
}

class ObjectStreamRecoveryTest : public RecoveryTest {};

TEST_F(ObjectStreamRecoveryTest, HarvestedObjectsBecomeSpansAndTheirStreamIsNotCopied) {
    const std::string bytes = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" +
                              objectStream(9, kTwo) +
                              "4 0 obj\n/DeviceRGB\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    auto recovery = scanned(bytes);
    // Object 4 is written out in the bytes: that one stands.
    EXPECT_EQ(recovery->harvestedNumbers(), (std::set<std::int32_t>{5}));
    // The 9 is the object stream's own number. It counts here although the stream itself is not
    // copied.
    EXPECT_EQ(recovery->highestNumber(), 9u);
    const std::string first = firstRebuild(*recovery);
    // Object 5 now stands in the file as an ordinary object, so the stream that held it is not
    // needed any more.
    EXPECT_EQ(first.find("/ObjStm"), std::string::npos);
    EXPECT_NE(first.find("4 0 obj\n/DeviceRGB"), std::string::npos);
    // The harvested page is a kid of the new page tree root.
    EXPECT_NE(first.find("5 0 obj\r\n" + kPage + "\r\nendobj\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("/Kids[ 5 0 R ]"), std::string::npos) << first;
}

TEST_F(ObjectStreamRecoveryTest, EncryptedFilesStreamsAreCopiedAsTheyAre) {
    // The stream is the same readable kTwo as above, so the /Encrypt entry in the trailer alone
    // keeps it from being harvested. In an encrypted PDF the stream data would first have to be
    // decrypted.
    const std::string bytes =
        "%PDF-1.5\n" + objectStream(9, kTwo) + "trailer\n<< /Root 1 0 R /Encrypt 8 0 R >>\n%%EOF\n";
    auto recovery = scanned(bytes);
    EXPECT_TRUE(recovery->harvestedNumbers().empty());
    // With nothing harvested, the stream has to be carried over, or its objects would be lost.
    EXPECT_NE(secondRebuild(*recovery).find("/ObjStm"), std::string::npos);
}

} // namespace
} // namespace tt::test
