// The command line as a batch engine runs it: lists of files, shards, a manifest written as the
// run goes, and a run killed at any moment then resumed, through the real executable.
#include <csignal>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "cli/ExtractJob.h"
#include "cli/JsonLine.h"
#include "platform/Sha256.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::cli::JsonLine;
using tt::test::namesIn;
using tt::test::ProgramRunner;
using tt::test::Subprocess;
using Record = std::map<std::string, std::string>;

namespace {

// Written as valid UTF-8 (so that any JSON reader takes the line) with the raw bytes beside a
// name that is none, and read back to the same bytes.
TEST(JsonLine, NamesMakeTheRoundTripWhateverTheirBytes) {
    const std::string names[] = {"plain.pdf",
                                 "with \"quotes\" and \\ back",
                                 "tab\there\nnewline",
                                 "caf\xc3\xa9 \xe2\x82\xac",
                                 "latin1 \xe9t\xe9",
                                 "lone \xc3",
                                 "\x7f\x01 control",
                                 "\xf0\x9f\x93\x84 emoji",
                                 "\xed\xa0\x80 surrogate",
                                 "\xff"};
    for (const std::string &name : names) {
        const std::string line = JsonLine().addPath("source", name).add("n", 42).text();
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one record, one line";
        EXPECT_TRUE(JsonLine::isUtf8(line)) << line;
        const auto parsed = JsonLine::parse(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(JsonLine::path(*parsed, "source"), name);
        EXPECT_EQ(parsed->contains("source_b64"), !JsonLine::isUtf8(name)) << line;
        EXPECT_TRUE(JsonLine::isUtf8(parsed->at("source")));
        EXPECT_EQ(parsed->at("n"), "42");
    }
    // What earlier versions wrote for such a name still reads as its bytes; a damaged base64
    // names nothing.
    EXPECT_EQ(JsonLine::path(*JsonLine::parse(R"({"source":"a\u00ffb"})"), "source"), "a\xff"
                                                                                      "b");
    EXPECT_FALSE(
        JsonLine::path(*JsonLine::parse(R"({"source":"x","source_b64":"/w="})"), "source"));
    for (const std::string bytes : {"", "a", "ab", "abc", "\xff\x00\x80"})
        EXPECT_EQ(JsonLine::fromBase64(JsonLine::base64(bytes)), bytes);
    const std::string whole = JsonLine().add("record", "picture").add("output", "/a/b.png").text();
    // A line cut anywhere by a crash is no record.
    for (std::size_t cut = 0; cut + 2 < whole.size(); ++cut)
        EXPECT_FALSE(JsonLine::parse(whole.substr(0, cut))) << whole.substr(0, cut);
}

TEST(Shard, EveryPathInExactlyOnePart) {
    for (int count : {1, 2, 3, 7}) {
        std::vector<int> sizes(count);
        for (int i = 0; i < 500; ++i) {
            const fs::path path =
                "archive/box-" + std::to_string(i / 50) + "/doc-" + std::to_string(i) + ".pdf";
            int parts = 0;
            for (int k = 1; k <= count; ++k)
                if (tt::cli::ExtractJob::inShard(path, k, count)) {
                    ++parts;
                    ++sizes[k - 1];
                }
            EXPECT_EQ(parts, 1) << path;
        }
        // A hash shares the files out roughly evenly.
        for (int size : sizes)
            EXPECT_GT(size, 500 / count / 2) << count;
    }
}

class BatchTest : public ::testing::Test {
protected:
    // Has to stay the first member: out and manifest are initialised from it, and members are
    // built in the order they are declared.
    tt::test::TempDir dir;
    fs::path out = dir / "out";
    fs::path manifest = dir / "manifest.jsonl";

    ProgramRunner program{dir.path()};

    tt::test::ProgramRun run(const std::vector<std::string> &arguments,
                             const std::string &stdinText = {}) {
        return program.run(arguments, options(stdinText));
    }
    Subprocess start(const std::vector<std::string> &arguments, const std::string &stdinText = {}) {
        return program.start(arguments, options(stdinText));
    }
    ProgramRunner::Options options(const std::string &stdinText) {
        return {.environment = {"TMPDIR=" + dir.path().string()}, .input = stdinText};
    }
    std::string err() { return program.err(); }

    // A PDF of `pages` drawn pages (of side points wide and high) and one image of its own.
    fs::path makePdf(const std::string &name, int pages, int shade, int side = 300) {
        return tt::test::writeDrawnPdf(dir / name, pages, shade, side);
    }

    std::vector<Record> records() {
        std::vector<Record> all;
        std::istringstream in(tt::test::readFile(manifest));
        std::string line;
        while (std::getline(in, line)) {
            auto parsed = JsonLine::parse(line);
            // Also catches half a line left by a killed run: after a resume the whole manifest has
            // to be readable again.
            EXPECT_TRUE(parsed) << "not a record: " << line;
            if (parsed)
                all.push_back(*parsed);
        }
        return all;
    }

    // The manifest's picture records and the files in the folder are the same set, each record
    // true to its file.
    void expectManifestMatchesDisk(const fs::path &folder) {
        std::set<std::string> recorded;
        for (const Record &r : records()) {
            // The manifest also holds "file" and "complete" records, which have no picture to
            // compare.
            if (r.at("record") != "picture")
                continue;
            const fs::path output = r.at("output");
            // Recorded paths are expected absolute and normalised, so the folder is brought to the
            // same form first.
            EXPECT_EQ(output.parent_path(), fs::absolute(folder).lexically_normal());
            // insert reports false in second when the name is already in the set.
            EXPECT_TRUE(recorded.insert(output.filename().string()).second)
                << "recorded twice: " << output;
            // A failed ASSERT leaves this helper but not the test that called it.
            ASSERT_TRUE(fs::exists(output)) << output;
            const std::string bytes = tt::test::readFile(output);
            EXPECT_EQ(r.at("bytes"), std::to_string(bytes.size()));
            EXPECT_EQ(r.at("sha256"), tt::platform::Sha256::hexOf(bytes.data(), bytes.size()));
            // The file is decoded again, so the recorded size is held against the real pixels. An
            // image that cannot be read has width and height 0 and fails here.
            const QImage image(QString::fromStdString(output.string()));
            EXPECT_EQ(r.at("width"), std::to_string(image.width())) << output;
            EXPECT_EQ(r.at("height"), std::to_string(image.height())) << output;
            EXPECT_EQ(r.at("format"), "png");
        }
        // The loop went from records to files; this adds the other direction, since a file without
        // a record makes the sets differ.
        EXPECT_EQ(recorded, namesIn(folder));
    }
};

TEST_F(BatchTest, ListsFromAFileOrStandardInputWithNewlinesOrNulBytes) {
    const fs::path a = makePdf("a.pdf", 1, 10), b = makePdf("odd\nname.pdf", 1, 20);
    const fs::path c = makePdf("c d.pdf", 2, 30);
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::string listText;
        bool viaStdin;
        std::size_t pictures;
    } cases[] = {
        {"lines", {"--files-from", "LIST"}, a.string() + "\n\n" + c.string() + "\n", false, 5},
        {"nul", {"--files-from", "LIST", "-0"}, b.string() + '\0' + c.string() + '\0', false, 5},
        {"stdin", {"--files-from", "-"}, a.string() + "\n" + c.string(), true, 5},
        {"operand and list", {a.string(), "--files-from", "LIST"}, c.string() + "\n", false, 5},
    };
    for (Case &k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(out);
        tt::test::writeFile(dir / "list", k.viaStdin ? "" : k.listText);
        for (std::string &argument : k.arguments)
            if (argument == "LIST")
                argument = (dir / "list").string();
        std::vector<std::string> arguments{"extract", "-o", out.string(), "-q"};
        arguments.insert(arguments.end(), k.arguments.begin(), k.arguments.end());
        const auto end = run(arguments, k.viaStdin ? k.listText : "");
        EXPECT_EQ(end.exitCode, 0) << err();
        EXPECT_EQ(namesIn(out).size(), k.pictures);
    }

    tt::test::writeFile(dir / "empty", "\n\n");
    EXPECT_EQ(
        run({"extract", "-o", out.string(), "--files-from", (dir / "empty").string()}).exitCode, 1);
    EXPECT_NE(err().find("names no file"), std::string::npos) << err();
    EXPECT_EQ(
        run({"extract", "-o", out.string(), "--files-from", (dir / "none").string()}).exitCode, 1);
    EXPECT_NE(err().find("cannot be read"), std::string::npos) << err();
}

// A manifest that cannot be written ends the run before any picture, with the system's reason.
TEST_F(BatchTest, AManifestThatCannotBeWrittenSaysWhy) {
    const fs::path pdf = makePdf("a.pdf", 1, 10);
    const fs::path folder = dir / "taken";
    fs::create_directories(folder);
    // The manifest path is a folder that exists, so opening it for writing fails with the system
    // error whose text is "Is a directory".
    tt::test::writeFile(folder / "inside", "a folder where the manifest should be");
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resumed" : "new");
        std::vector<std::string> arguments{"extract",    pdf.string(),    "-o", out.string(),
                                           "--manifest", folder.string(), "-q"};
        if (resume)
            arguments.push_back("--resume");
        EXPECT_EQ(run(arguments).exitCode, 1);
        EXPECT_NE(err().find("Is a directory"), std::string::npos) << err();
        // "Success" is the text for error number 0, which would appear if the number were lost
        // before the message was made.
        EXPECT_EQ(err().find("Success"), std::string::npos) << err();
        // The output folder may be missing or empty, but may not hold a picture.
        EXPECT_FALSE(fs::exists(out) && !namesIn(out).empty());
    }
}

// N runs over the same list, each with its shard, write every picture exactly once.
TEST_F(BatchTest, ShardsShareTheInputsOut) {
    std::string list;
    for (int i = 0; i < 12; ++i)
        list += makePdf("in/doc" + std::to_string(i) + ".pdf", 1, 10 * i).string() + "\n";
    tt::test::writeFile(dir / "list", list);
    std::set<std::string> sources;
    for (int k = 1; k <= 3; ++k) {
        const std::string shard = std::to_string(k) + "/3";
        const auto end =
            run({"extract", "-o", out.string(), "--files-from", (dir / "list").string(), "--shard",
                 shard, "--manifest", manifest.string(), "-q"});
        EXPECT_EQ(end.exitCode, 0) << err();
    }
    for (const Record &r : records()) {
        if (r.at("record") == "complete") {
            EXPECT_TRUE(sources.insert(r.at("source")).second) << "done twice: " << r.at("source");
        }
    }
    EXPECT_EQ(sources.size(), 12u);
    EXPECT_EQ(namesIn(out).size(), 24u);
    for (const std::string &name : namesIn(out))
        EXPECT_EQ(name.find("-1."), std::string::npos) << "written twice: " << name;
}

TEST_F(BatchTest, TheManifestDescribesEveryPictureAndEveryFile) {
    makePdf("good.pdf", 2, 50);
    tt::test::writeFile(dir / "not-a.pdf", "plain text, no PDF\n");
    const auto end = run({"extract", (dir / "good.pdf").string(), (dir / "not-a.pdf").string(),
                          "-o", out.string(), "--manifest", manifest.string(), "-q"});
    // One failed file sets the exit code, yet good.pdf must still be finished and recorded.
    EXPECT_EQ(end.exitCode, 1) << "a file failed";
    expectManifestMatchesDisk(out);

    // Each group keeps the order of the manifest, which the checks on the first and last record
    // rely on.
    std::map<std::string, std::vector<Record>> bySource;
    for (const Record &r : records())
        bySource[r.at("source")].push_back(r);
    const auto &good = bySource[(dir / "good.pdf").string()];
    std::multiset<std::string> kinds;
    // The image record has no page field, and at() would throw for it, hence the count() test. The
    // three pictures become "page@1", "page@2" and "image".
    for (const Record &r : good)
        if (r.at("record") == "picture")
            kinds.insert(r.at("kind") + (r.count("page") ? "@" + r.at("page") : ""));
    EXPECT_EQ(kinds, (std::multiset<std::string>{"page@1", "page@2", "image"}));
    // back() on an empty vector is undefined, so the test must stop here if the source has no
    // records.
    ASSERT_FALSE(good.empty());
    EXPECT_EQ(good.back().at("record"), "complete");
    EXPECT_EQ(good.back().at("pictures"), "3");

    const auto &bad = bySource[(dir / "not-a.pdf").string()];
    // A failed file leaves two records, the failure and then "complete", so "complete" means that
    // the file has been dealt with, not that it succeeded.
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].at("record"), "file");
    EXPECT_EQ(bad[0].at("status"), "failed");
    EXPECT_NE(bad[0].at("reason").find("not a PDF"), std::string::npos) << bad[0].at("reason");
    EXPECT_EQ(bad[1].at("record"), "complete");
}

// Killed at a random moment, then resumed until it ends: every picture is there exactly once,
// and the manifest names exactly the files on disk. A file that is not the run's own, under a
// name the run wants, is never touched.
TEST_F(BatchTest, AKilledRunResumedEndsWithEveryPictureExactlyOnce) {
    std::string list;
    for (int i = 0; i < 10; ++i)
        list += makePdf("in/doc" + std::to_string(i) + ".pdf", 6, 20 * i, 1200).string() + "\n";
    tt::test::writeFile(dir / "list", list);
    const auto arguments = [&](const fs::path &folder, bool resume) {
        std::vector<std::string> a{
            "extract", "-o", folder.string(), "--files-from", (dir / "list").string(), "-j",
            "2",       "-q"};
        if (resume)
            a.insert(a.end(), {"--manifest", manifest.string(), "--resume"});
        return a;
    };
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(arguments(dir / "clean", false)).exitCode, 0) << err();
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const std::set<std::string> expected = namesIn(dir / "clean");
    ASSERT_EQ(expected.size(), 70u);

    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fs::remove_all(out);
        fs::remove(manifest);
        fs::create_directories(out);
        // Someone else's file under a name the run will want: it must survive, and the
        // run's picture takes the next name.
        tt::test::writeFile(out / "doc3-page-002.png", "not ours");
        std::mt19937 random(seed);
        // Killed somewhere within the time a whole run takes, so that most rounds are cut.
        std::uniform_int_distribution<long> at(whole.count() / 20, whole.count());
        // A few crashes at random points, then a run left to finish: on a loaded machine a
        // resumed run can take longer than the clean one did, and every kill would land.
        int kills = 0;
        bool finished = false;
        while (kills < 6 && !finished) {
            Subprocess child = start(arguments(out, true));
            const tt::test::ProcessEnd end = child.wait(std::chrono::milliseconds(at(random)));
            finished = end.finished;
            if (finished) {
                EXPECT_EQ(end.exitCode, 0) << err();
            } else {
                ++kills; // wait() killed it at the delay
            }
        }
        if (!finished) {
            ASSERT_EQ(run(arguments(out, true)).exitCode, 0) << err();
        }
        std::cout << "seed " << seed << ": killed " << kills << " times\n";
        std::set<std::string> names = namesIn(out);
        EXPECT_EQ(tt::test::readFile(out / "doc3-page-002.png"), "not ours");
        names.erase("doc3-page-002.png");
        std::set<std::string> wanted = expected;
        wanted.erase("doc3-page-002.png");
        wanted.insert("doc3-page-002-1.png");
        EXPECT_EQ(names, wanted);
        // The manifest's pictures are the run's files, the planted one left out.
        fs::rename(out / "doc3-page-002.png", dir / "planted.png");
        expectManifestMatchesDisk(out);
        fs::rename(dir / "planted.png", out / "doc3-page-002.png");
    }
}

} // namespace
