#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "cli/JsonLine.h"
#include "cli/Manifest.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::cli::JsonLine;

namespace {

// Arrays and the strings in them follow the byte rule as plain members do, and keep their
// order; an old line's escape is told apart from an escaped backslash before "u00ff".
TEST(JsonLine, ArraysNullsAndOldEscapesReadBackAsWritten) {
    const std::string line = JsonLine()
                                 .addPath("file", "a\xff.pdf")
                                 .add("pages", std::vector<int>{3, 1, 2})
                                 .addNull("object")
                                 .add("filters", std::vector<std::string>{"Flate\xe9", "DCT"})
                                 .add("big", std::uint64_t{18446744073709551615u})
                                 .add("ok", true)
                                 .object();
    EXPECT_EQ(line, "{\"file\":\"a\xef\xbf\xbd.pdf\",\"file_b64\":\"Yf8ucGRm\",\"pages\":[3,1,2],"
                    "\"object\":null,\"filters\":[\"Flate\xef\xbf\xbd\",\"DCT\"],"
                    "\"big\":18446744073709551615,\"ok\":true}");
    const auto parsed = JsonLine::parse(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(JsonLine::path(*parsed, "file"), "a\xff.pdf");
    EXPECT_EQ(parsed->at("pages"), "[3,1,2]");
    EXPECT_EQ(parsed->at("object"), "null");
    EXPECT_EQ(parsed->at("big"), "18446744073709551615");

    EXPECT_EQ(JsonLine::parse(R"({"s":"a\\u00ffb"})")->at("s"), "a\\u00ffb");
    EXPECT_EQ(JsonLine::parse(R"({"s\u00e9":"\u00e9\u0041\u00C0"})")->at("s\xe9"), "\xe9"
                                                                                   "A\xc0");
    // A name that holds those code points itself is written as it is and read back so.
    const std::string high = "\xf4\x8f\xbe\x80 plane 16";
    EXPECT_EQ(JsonLine::path(*JsonLine::parse(JsonLine().addPath("s", high).text()), "s"), high);
}

// Lines that no run of ours writes, each refused or read within the line's own bounds.
TEST(JsonLine, HostileLinesAreRefusedOrBounded) {
    const std::string deep = "{\"a\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
    const struct {
        const char *what;
        std::string line;
        bool parses;
    } cases[] = {
        {"nesting far past any record", deep, false},
        {"an object in a member", R"({"a":{"b":1}})", false},
        {"an array in an array", R"({"a":[[1]]})", false},
        {"no object", R"(["record","claim"])", false},
        {"two objects", R"({"a":1}{"b":2})", false},
        {"raw bytes that are no UTF-8", "{\"source\":\"a\xff\"}", false},
        {"longer than a line of ours", "{\"a\":\"" + std::string(70000, 'x') + "\"}", false},
        {"a number past any integer", "{\"bytes\":" + std::string(30, '9') + "}", true},
        {"a number past any double", "{\"bytes\":" + std::string(400, '9') + "}", false},
        {"an exponent past any double", R"({"bytes":1e999999})", false},
        {"a lone surrogate escape", R"({"s":"\ud800"})", false},
        {"a key given twice", R"({"record":"claim","record":"complete"})", true},
    };
    for (const auto &c : cases) {
        const auto parsed = JsonLine::parse(c.line);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.what;
    }
    EXPECT_EQ(JsonLine::parse(R"({"record":"claim","record":"complete"})")->at("record"),
              "complete");

    // Damage anywhere in a record: whatever parses gives members, nothing throws.
    const std::string record = JsonLine()
                                   .add("record", "picture")
                                   .addPath("source", "/in/caf\xe9.pdf")
                                   .add("page", 7)
                                   .add("pages", std::vector<int>{1, 2})
                                   .text();
    std::mt19937 random(24);
    const std::string bytes = "{}[]\":,\\u0123456789eE+-.\xff\xc3 tfn";
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = record;
        for (int k = 0; k < 1 + round % 4; ++k)
            damaged[random() % damaged.size()] = bytes[random() % bytes.size()];
        if (const auto parsed = JsonLine::parse(damaged))
            static_cast<void>(JsonLine::path(*parsed, "source"));
    }
}

// A manifest of hostile lines reads as the records it holds among them, in bounded time and
// memory: an endless line, deep nesting and invalid bytes are skipped.
TEST(Manifest, HostileLinesAroundRecordsAreSkipped) {
    tt::test::TempDir dir;
    const fs::path manifest = dir / "manifest.jsonl";
    const std::string complete =
        JsonLine().add("record", "complete").addPath("source", "/in/a\xff.pdf").text();
    std::string text = complete;
    text += std::string(8 << 20, '[') + "\n";
    text += "{\"record\":\"complete\",\"source\":" + std::string(50000, '[') + "\n";
    text += "{\"record\":\"complete\",\"source\":\"/in/\xff.pdf\"}\n";
    text += "{\"record\":\"complete\",\"source\":\"/in/b.pdf\",\"pictures\":1e99}\n";
    text += "{\"record\":\"complete\",\"source\":\"/in/e.pdf\",\"pictures\":1e999999}\n";
    text += "{\"record\":\"complete\",\"source\":{\"a\":\"/in/c.pdf\"}}\n";
    text += "{\"record\":\"complete\",\"source\":\"/in/d.pdf\"";
    tt::test::writeFile(manifest, text);
    const auto earlier = tt::cli::Manifest::read(manifest);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier.value().completeSources,
              (std::set<std::string>{"/in/a\xff.pdf", "/in/b.pdf"}));
    EXPECT_EQ(earlier.value().records, 2);
}

// The real run over such a manifest: the complete record among the hostile lines is taken, the
// run ends as usual, and the manifest it rewrites holds records only.
TEST(Manifest, AResumeOverHostileLinesTakesTheRecordsAmongThem) {
    tt::test::TempDir dir;
    const fs::path pdf = tt::test::writeDrawnPdf(dir / "x.pdf", 1, 60, 200);
    const fs::path manifest = dir / "manifest.jsonl";
    tt::test::writeFile(
        manifest, std::string(8 << 20, '{') + "\n" + std::string(50000, '[') + "\n" +
                      "{\"record\":\"complete\",\"source\":\"" + pdf.string() + "\xff\"}\n" +
                      JsonLine().add("record", "complete").addPath("source", pdf.string()).text() +
                      "{\"record\":\"claim\",\"source\":{\"a\":1},\"output\":\"/etc/passwd\"}\n");
    const tt::test::ProgramRunner program{dir.path()};
    const tt::test::ProgramRun end =
        program.run({"extract", "-o", (dir / "out").string(), "--manifest", manifest.string(),
                     "--resume", pdf.string()},
                    {.environment = {"TMPDIR=" + dir.path().string()}, .input = ""});
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_NE(end.err.find("1 file was complete in the manifest, skipped"), std::string::npos)
        << end.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "x-page-001.png"));
    std::istringstream lines(tt::test::readFile(manifest));
    int records = 0;
    for (std::string line; std::getline(lines, line); ++records)
        EXPECT_TRUE(JsonLine::parse(line)) << line.substr(0, 80);
    EXPECT_EQ(records, 1);
}

} // namespace
