// The manifest as outside input, and the names it records, through the real executable on
// real files: whatever a manifest says, --resume removes only this run's own pictures.
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProgramRunner.h"
#include "cli/JsonLine.h"
#include "platform/Sha256.h"
#include "support/PdfBuilder.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::cli::JsonLine;
using tt::test::namesIn;
using tt::test::PdfBuilder;
using tt::test::ProgramRunner;
using tt::test::readFile;
using tt::test::Subprocess;
using tt::test::writeFile;
using Record = std::map<std::string, std::string>;

namespace {

std::string digestOf(const std::string &bytes) {
    return tt::platform::Sha256::hexOf(bytes.data(), bytes.size());
}

// Every regular file under root, by path, with its bytes; links by their target.
std::map<std::string, std::string> contentsUnder(const fs::path &root) {
    std::map<std::string, std::string> all;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_symlink())
            all[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            all[it->path().string()] = readFile(it->path());
    }
    return all;
}

class ManifestResumeTest : public ::testing::Test {
public:
    tt::test::TempDir dir{"tt-manifest"};
    fs::path out = dir / "out";
    fs::path manifest = dir / "manifest.jsonl";

    ProgramRunner program{dir.path()};

    // The executable run in folder cwd.
    Subprocess start(const fs::path &cwd, const std::vector<std::string> &arguments) {
        return program.start(
            arguments, {.environment = {"TMPDIR=" + dir.path().string()}, .cwd = cwd, .input = ""});
    }
    tt::test::ProgramRun run(const fs::path &cwd, const std::vector<std::string> &arguments) {
        return program.run(
            arguments, {.environment = {"TMPDIR=" + dir.path().string()}, .cwd = cwd, .input = ""});
    }
    std::string err() { return program.err(); }

    // A PDF of `pages` pages (side points square), each drawing the same image.
    fs::path makePdf(const fs::path &path, int pages, int shade, int side = 200) {
        return tt::test::writeDrawnPdf(path, pages, shade, side);
    }

    std::vector<Record> records() {
        std::vector<Record> all;
        std::istringstream in(readFile(manifest));
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_TRUE(JsonLine::isUtf8(line)) << line;
            if (auto parsed = JsonLine::parse(line))
                all.push_back(*parsed);
        }
        return all;
    }
    void appendRecord(const std::string &line) {
        writeFile(manifest, readFile(manifest) + line + "\n");
    }

    // Every output the manifest names, each named by one source only, and the files in out
    // exactly these.
    void expectEachNameOnceAndOnDisk() {
        std::map<std::string, std::set<std::string>> owners;
        std::set<std::string> pictures;
        for (const Record &r : records()) {
            const std::string kind = r.at("record");
            if (kind == "claim" || kind == "picture" || kind == "globals")
                owners[*JsonLine::path(r, "output")].insert(*JsonLine::path(r, "source"));
            if (kind == "picture" || kind == "globals") {
                const fs::path output = *JsonLine::path(r, "output");
                EXPECT_TRUE(pictures.insert(output.filename().string()).second)
                    << "recorded twice: " << output;
                EXPECT_EQ(r.at("sha256"), digestOf(readFile(output))) << output;
            }
        }
        for (const auto &[output, sources] : owners)
            EXPECT_EQ(sources.size(), 1u) << output << " is named by several files";
        EXPECT_EQ(pictures, namesIn(out));
    }
};

// A record that leads anywhere but to this run's own picture. Each case lays its files out
// under the test's folder (the run's PDF is dir/x.pdf, its output folder dir/out) and writes
// its records; the run is `extract ... --manifest M --resume` from cwd.
struct Attack {
    const char *name;
    // Returns the folder the run starts in; may add arguments.
    std::function<fs::path(ManifestResumeTest &t, const fs::path &dir,
                           std::vector<std::string> &arguments)>
        make;
    const char *said;
};

const std::string kVictim = "the victim's bytes";

std::string claim(const std::string &source, const std::string &output) {
    return JsonLine()
        .add("record", "claim")
        .addPath("source", source)
        .addPath("output", output)
        .add("bytes", static_cast<int>(kVictim.size()))
        .add("sha256", digestOf(kVictim))
        .text();
}

class ManifestAttackTest : public ManifestResumeTest,
                           public ::testing::WithParamInterface<Attack> {};

// Nothing outside the run's own pictures changes, whatever the records say: every other file
// under the test's folder keeps its bytes, and the run says what it left alone.
TEST_P(ManifestAttackTest, LeavesEveryFileOutsideTheRunsOwnPicturesAsItWas) {
    const Attack &attack = GetParam();
    makePdf(dir / "x.pdf", 1, 40);
    fs::create_directories(out);
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "victim", kVictim);
    writeFile(dir / "elsewhere/victim", kVictim);
    std::vector<std::string> arguments{"extract",         "-o",      out.string(), "--manifest",
                                       manifest.string(), "--resume"};
    const fs::path cwd = attack.make(*this, dir.path(), arguments);
    if (std::find(arguments.begin(), arguments.end(), "x.pdf") == arguments.end())
        arguments.push_back((dir / "x.pdf").string());
    std::map<std::string, std::string> before = contentsUnder(dir.path());
    before.erase(manifest.string());

    const tt::test::ProcessEnd end = run(cwd, arguments);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exitCode, 0) << err();
    std::map<std::string, std::string> after = contentsUnder(dir.path());
    after.erase(manifest.string());
    // The run's own new pictures, and what it printed, are the only new files.
    for (const char *own : {"stdout.txt", "stderr.txt"}) {
        before.erase((dir / own).string());
        after.erase((dir / own).string());
    }
    for (auto it = after.begin(); it != after.end();)
        if (!before.contains(it->first) &&
            fs::path(it->first).filename().string().starts_with("x-"))
            it = after.erase(it);
        else
            ++it;
    EXPECT_EQ(after, before);
    EXPECT_NE(err().find(attack.said), std::string::npos) << err();
}

INSTANTIATE_TEST_SUITE_P(
    Records, ManifestAttackTest,
    ::testing::Values(
        Attack{"UpOutOfTheFolder",
               [](ManifestResumeTest &t, const fs::path &d, auto &) {
                   t.appendRecord(claim((d / "x.pdf").string(), (d / "out/../victim").string()));
                   return d;
               },
               "which is not in the output folder"},
        Attack{"RelativeUpOutOfTheFolder",
               [](ManifestResumeTest &t, const fs::path &d, auto &) {
                   t.appendRecord(claim((d / "x.pdf").string(), "../victim"));
                   return d / "out";
               },
               "which is no absolute path"},
        Attack{"AbsoluteElsewhere",
               [](ManifestResumeTest &t, const fs::path &d, auto &) {
                   t.appendRecord(claim((d / "x.pdf").string(), (d / "elsewhere/victim").string()));
                   return d;
               },
               "which is not in the output folder"},
        Attack{"ThroughALinkInTheOutputFolder",
               [](ManifestResumeTest &t, const fs::path &d, auto &) {
                   fs::create_directory_symlink(d / "elsewhere", d / "out/link");
                   t.appendRecord(claim((d / "x.pdf").string(), (d / "out/link/victim").string()));
                   return d;
               },
               "\"link\" on the way is a symbolic link"},
        Attack{"ALinkInThePlaceOfAPicture",
               [](ManifestResumeTest &t, const fs::path &d, auto &) {
                   fs::create_symlink(d / "victim", d / "out/x-page-001.png");
                   t.appendRecord(
                       claim((d / "x.pdf").string(), (d / "out/x-page-001.png").string()));
                   return d;
               },
               "is a symbolic link"},
        // An earlier run in another folder, with the same relative names: its pictures are
        // in its own output folder, not this one's.
        Attack{"RelativeNamesFromAnotherWorkingFolder",
               [](ManifestResumeTest &t, const fs::path &d, auto &arguments) {
                   fs::create_directories(d / "other/out");
                   writeFile(d / "other/out/x-page-001.png", kVictim);
                   t.appendRecord(claim("x.pdf", (d / "other/out/x-page-001.png").string()));
                   arguments = {"extract",           "-o",       "out",  "--manifest",
                                t.manifest.string(), "--resume", "x.pdf"};
                   return d;
               },
               "which is not in the output folder"},
        Attack{"ASourceNotGiven",
               [](ManifestResumeTest &t, const fs::path &d, auto &arguments) {
                   t.appendRecord(
                       claim((d / "elsewhere/y.pdf").string(), (d / "elsewhere/victim").string()));
                   arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
                   arguments.push_back("--beside-source");
                   return d;
               },
               "which is not among the files of this run"},
        Attack{"ANameAnotherSourceHolds",
               [](ManifestResumeTest &t, const fs::path &d, auto &) {
                   const std::string held = (d / "out/z-page-001.png").string();
                   writeFile(held, kVictim);
                   t.appendRecord(JsonLine()
                                      .add("record", "picture")
                                      .addPath("source", (d / "z.pdf").string())
                                      .add("kind", "page")
                                      .add("page", 1)
                                      .addPath("output", held)
                                      .add("bytes", static_cast<int>(kVictim.size()))
                                      .add("sha256", digestOf(kVictim))
                                      .text() +
                                  JsonLine()
                                      .add("record", "complete")
                                      .addPath("source", (d / "z.pdf").string())
                                      .add("status", "written")
                                      .add("pictures", 1)
                                      .text());
                   t.appendRecord(claim((d / "x.pdf").string(), held));
                   return d;
               },
               "and another file's record names it too"},
        Attack{"APlantedTemporaryFileOfTheManifest",
               [](ManifestResumeTest &t, const fs::path &d, auto &) {
                   t.appendRecord(JsonLine()
                                      .add("record", "complete")
                                      .addPath("source", (d / "x.pdf").string())
                                      .add("status", "written")
                                      .add("pictures", 0)
                                      .text());
                   fs::create_symlink(d / "victim", t.manifest.string() + ".resume-tmp");
                   return d;
               },
               "1 file was complete in the manifest, skipped"}),
    [](const auto &info) { return std::string(info.param.name); });

// Two files of one name in two folders give pictures of the same names. Killed at random and
// resumed until done, the run ends with each picture exactly once, each name owned by one
// file's records.
TEST_F(ManifestResumeTest, TwoSourcesOfOneNameKilledAndResumedKeepEveryPictureOnce) {
    const fs::path a = makePdf(dir / "a/x.pdf", 8, 30, 600);
    const fs::path b = dir / "b/x.pdf";
    fs::create_directories(b.parent_path());
    fs::copy_file(a, b);
    makePdf(dir / "c/y.pdf", 8, 90, 600);
    const auto arguments = [&](const fs::path &folder) {
        return std::vector<std::string>{"extract",
                                        "-o",
                                        folder.string(),
                                        "--manifest",
                                        manifest.string(),
                                        "--resume",
                                        "-j",
                                        "3",
                                        "-q",
                                        a.string(),
                                        b.string(),
                                        (dir / "c/y.pdf").string()};
    };
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(dir.path(), arguments(dir / "clean")).exitCode, 0) << err();
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const std::set<std::string> expected = namesIn(dir / "clean");
    ASSERT_EQ(expected.size(), 3u * 9u);
    // Cut as a kill just before the second x.pdf completed would have left it: its
    // pictures go and come back, the first one's, under the same names, stay.
    std::string cut;
    for (std::istringstream in(readFile(manifest)); !in.eof();) {
        std::string line;
        std::getline(in, line);
        if (!line.empty() && (line.find("\"complete\"") == std::string::npos ||
                              line.find(b.string()) == std::string::npos))
            cut += line + "\n";
    }
    writeFile(manifest, cut);
    ASSERT_EQ(run(dir.path(), arguments(dir / "clean")).exitCode, 0) << err();
    EXPECT_EQ(namesIn(dir / "clean"), expected);

    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fs::remove_all(out);
        fs::remove(manifest);
        std::mt19937 random(seed);
        std::uniform_int_distribution<long> at(whole.count() / 10, whole.count());
        // A few kills at random moments, then a run left to finish: on a loaded machine a
        // run can take longer than the clean one did, and every kill would land.
        int kills = 0;
        bool finished = false;
        while (kills < 4 && !finished) {
            Subprocess child = start(dir.path(), arguments(out));
            const tt::test::ProcessEnd end = child.wait(std::chrono::milliseconds(at(random)));
            finished = end.finished;
            if (finished) {
                EXPECT_EQ(end.exitCode, 0) << err();
            } else {
                ++kills;
            }
        }
        if (!finished) {
            ASSERT_EQ(run(dir.path(), arguments(out)).exitCode, 0) << err();
        }
        std::cout << "seed " << seed << ": killed " << kills << " times\n";
        EXPECT_EQ(namesIn(out), expected);
        expectEachNameOnceAndOnDisk();
    }
}

// With the stored forms, a JBIG2 image's global segments go beside it, and are recorded: a run
// cut after the pictures were written and resumed leaves no stale globals file behind.
TEST_F(ManifestResumeTest, JbigGlobalsAreRecordedAndGoWithACutFile) {
    const auto segment = [](std::uint32_t number, int type, bool global, const std::string &data) {
        std::string s;
        const auto put32 = [&s](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                s += static_cast<char>((v >> shift) & 0xFF);
        };
        put32(number);
        s += static_cast<char>(type);
        s += '\0';
        s += global ? '\0' : '\1';
        put32(static_cast<std::uint32_t>(data.size()));
        return s + data;
    };
    const auto big32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // A 16 x 8 page, one generic region of it coded with MMR: every row white, each a single
    // "vertical 0" code.
    const std::string page = big32(16) + big32(8) + big32(0) + big32(0) + std::string(3, '\0');
    const std::string region = big32(16) + big32(8) + big32(0) + big32(0) + std::string("\0\1", 2) +
                               std::string("\xff", 1);
    const std::string stream =
        segment(1, 48, false, page) + segment(2, 38, false, region) + segment(3, 49, false, "");
    PdfBuilder pdf;
    std::map<std::string, int> images;
    std::string content;
    for (int i = 0; i < 2; ++i) {
        std::string comment = big32(0x20000000) + "Title" + std::string(1, '\0') + "Test " +
                              std::to_string(i) + std::string(2, '\0');
        const int globals = pdf.addStream("", segment(0, 62, true, comment));
        const std::string name = "Im" + std::to_string(i);
        images[name] =
            pdf.addImage({.width = 16,
                          .height = 8,
                          .colorSpace = "/DeviceGray",
                          .bitsPerComponent = 1,
                          .samples = stream,
                          .filter = tt::test::PdfImageParams::Filter::None,
                          .extraEntries = "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " +
                                          std::to_string(globals) + " 0 R >>"});
        content += PdfBuilder::drawImage(name, 10 + 40 * i, 10, 32, 16);
    }
    pdf.addPage(content, {.width = 100, .height = 100, .xobjects = images});
    pdf.write(dir / "scan.pdf");
    const std::vector<std::string> arguments{
        "extract", "-o",       out.string(), "--manifest", manifest.string(),          "--resume",
        "-f",      "original", "--only",     "images",     (dir / "scan.pdf").string()};
    ASSERT_EQ(run(dir.path(), arguments).exitCode, 0) << err();
    const std::set<std::string> expected = namesIn(out);
    ASSERT_EQ(expected.size(), 4u) << "two images, each with its globals";
    expectEachNameOnceAndOnDisk();

    // Cut as a kill before the file completed would have left it.
    std::string kept;
    for (std::istringstream in(readFile(manifest)); !in.eof();) {
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.find("\"complete\"") == std::string::npos)
            kept += line + "\n";
    }
    writeFile(manifest, kept);
    ASSERT_EQ(run(dir.path(), arguments).exitCode, 0) << err();
    EXPECT_EQ(namesIn(out), expected);
    expectEachNameOnceAndOnDisk();
}

// A name that is no UTF-8 is written so that any JSON reader takes the line, and read back to
// its own bytes: resumed, the file is complete and skipped.
TEST_F(ManifestResumeTest, ANameThatIsNoUtf8MakesTheRoundTrip) {
    const fs::path pdf = makePdf(dir / "in/caf\xe9-\xff.pdf", 1, 60);
    const std::vector<std::string> arguments{
        "extract", "-o", out.string(), "--manifest", manifest.string(), "--resume", pdf.string()};
    ASSERT_EQ(run(dir.path(), arguments).exitCode, 0) << err();
    const std::set<std::string> written = namesIn(out);
    ASSERT_EQ(written.size(), 2u);
    int withRawBytes = 0;
    for (const Record &r : records()) {
        EXPECT_EQ(JsonLine::path(r, "source"), pdf.string());
        EXPECT_TRUE(r.contains("source_b64"));
        withRawBytes += r.contains("output_b64");
        EXPECT_NE(r.at("source").find("caf\xef\xbf\xbd-\xef\xbf\xbd.pdf"), std::string::npos)
            << "a readable name, each stray byte replaced";
    }
    EXPECT_GE(withRawBytes, 2);
    expectEachNameOnceAndOnDisk();

    ASSERT_EQ(run(dir.path(), arguments).exitCode, 0) << err();
    EXPECT_NE(err().find("1 file was complete in the manifest, skipped"), std::string::npos)
        << err();
    EXPECT_EQ(namesIn(out), written);
}

// A manifest that is a link is appended to and rewritten where it leads, the link kept; one
// that is a named pipe or a device is refused at once, never read without end or waited on.
TEST_F(ManifestResumeTest, TheManifestItselfIsAFileALinkAPipeOrADevice) {
    const fs::path pdf = makePdf(dir / "x.pdf", 1, 60);
    fs::create_directories(dir / "shared");
    fs::create_symlink(dir / "shared/real.jsonl", manifest);
    const auto resume = [&](const fs::path &file) {
        return run(dir.path(), {"extract", "-o", out.string(), "--manifest", file.string(),
                                "--resume", pdf.string()});
    };
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(resume(manifest).exitCode, 0) << err();
    EXPECT_TRUE(fs::is_symlink(manifest));
    EXPECT_NE(readFile(dir / "shared/real.jsonl").find("\"complete\""), std::string::npos);
    EXPECT_EQ(namesIn(dir / "shared"), std::set<std::string>{"real.jsonl"});
    EXPECT_NE(err().find("1 file was complete in the manifest, skipped"), std::string::npos);

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const fs::path &file : {dir / "pipe", fs::path("/dev/zero")}) {
        const tt::test::ProcessEnd end = resume(file);
        ASSERT_TRUE(end.finished) << file;
        EXPECT_EQ(end.exitCode, 1) << file;
        EXPECT_NE(err().find("is not a regular file"), std::string::npos) << err();
    }
}

// A manifest written before the raw-bytes field existed still resumes: its sources given as
// on the command line, its bytes that are no UTF-8 as \u00HH.
TEST_F(ManifestResumeTest, AnEarlierManifestStillResumes) {
    const fs::path pdf = makePdf(dir / "in/\xff.pdf", 1, 60);
    fs::create_directories(out);
    const std::string stale = "a picture of the cut run";
    writeFile(out / "\xff-page-001.png", stale);
    writeFile(manifest, R"({"record":"claim","source":"in/\u00ff.pdf","output":")" + out.string() +
                            R"(/\u00ff-page-001.png","bytes":)" + std::to_string(stale.size()) +
                            R"(,"sha256":")" + digestOf(stale) + "\"}\n");
    ASSERT_EQ(run(dir.path(), {"extract", "-o", out.string(), "--manifest", manifest.string(),
                               "--resume", "in/\xff.pdf"})
                  .exitCode,
              0)
        << err();
    EXPECT_NE(readFile(out / "\xff-page-001.png"), stale) << "the cut run's picture made again";
    EXPECT_EQ(namesIn(out).size(), 2u);
    expectEachNameOnceAndOnDisk();
}

} // namespace
