// The manual page as the build writes it, against the program it describes: every option the
// argument parser takes is an entry under its command's part, every entry there is one the
// parser takes, every environment variable the code reads is described, the page carries
// the version the executable reports, and man renders it without a warning.

#include "cli/ArgumentParser.h"

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tt::cli::ArgumentParser;
using tt::test::ProcessEnd;
using tt::test::readFile;
using tt::test::Subprocess;
using tt::test::TempDir;
using Options = std::set<std::string>;

// The page's text turned plain: macro names, font changes and quotes dropped, escaped dashes
// as dashes.
std::string plain(std::string line) {
    line = std::regex_replace(line, std::regex(R"((^|\n)\.[A-Z]+[ \t]*)"), "$1");
    line = std::regex_replace(line, std::regex(R"(\\f(\[[^\]]*\]|\(..|.))"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    return line;
}

// Every word of text shaped as an option: -x or --long-name.
Options optionsIn(const std::string &text) {
    static const std::regex option(R"((?:^|[\s,\[|(])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    Options found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// The options each part of the page describes as entries (the tags of its .TP and .TQ
// paragraphs), by the part's heading.
std::map<std::string, Options> entriesByPart(const std::string &page) {
    std::map<std::string, Options> parts;
    std::istringstream lines(page);
    std::string line, part;
    bool tagNext = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".\\\"", 0) == 0)
            continue;
        if (line.rfind(".SH ", 0) == 0) {
            part = plain(line);
            parts[part];
            tagNext = false;
        } else if (line == ".TP" || line == ".TQ") {
            tagNext = true;
        } else if (tagNext) {
            parts[part].merge(optionsIn(plain(line)));
            tagNext = false;
        }
    }
    return parts;
}

// What might be an option: the words of the help and of the page shaped as options, and the
// string literals of the command line's sources that are, so that an option the parser takes
// but neither text names is found too. The parser decides which of them it knows.
Options candidates(const std::string &page) {
    Options all = optionsIn(ArgumentParser::usage());
    all.merge(optionsIn(plain(page)));
    static const std::regex literal(R"re("(--?[A-Za-z0-9][A-Za-z0-9-]*)")re");
    for (const auto &entry : fs::directory_iterator(TT_CLI_SOURCES)) {
        const std::string source = readFile(entry.path());
        for (auto it = std::sregex_iterator(source.begin(), source.end(), literal);
             it != std::sregex_iterator(); ++it)
            all.insert((*it)[1].str());
    }
    return all;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    if (const std::size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The candidates the parser takes after these leading words: those it does not refuse as it
// refuses a name no parser knows (a short one and a long one, which it may word differently).
Options knownAfter(const std::vector<std::string> &leading, const Options &candidates) {
    const auto refusalOf = [&](const std::string &option) {
        std::vector<std::string> probe = leading;
        probe.push_back(option);
        return ArgumentParser::parse(probe).error;
    };
    const std::string nonsenseShort = "-~", nonsenseLong = "--no-such-option-at-all";
    const std::string refusalShort = refusalOf(nonsenseShort);
    const std::string refusalLong = refusalOf(nonsenseLong);
    Options known;
    for (const std::string &option : candidates) {
        // One dash before several letters is short options bundled, or one with its value
        // attached ("-qv", "-j4"): no name of an option.
        if (option[1] != '-' && option.size() > 2)
            continue;
        const bool isLong = option.rfind("--", 0) == 0;
        const std::string refusal =
            isLong ? replaced(refusalLong, nonsenseLong, option)
                   : replaced(refusalShort, nonsenseShort.substr(1), option.substr(1));
        if (refusalOf(option) != refusal)
            known.insert(option);
    }
    return known;
}

std::string joined(const Options &options) {
    std::string text;
    for (const std::string &option : options)
        text += (text.empty() ? "" : " ") + option;
    return text.empty() ? "(none)" : text;
}

Options minus(const Options &a, const Options &b) {
    Options rest;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
    return rest;
}

class ManualPageTest : public ::testing::Test {
protected:
    const std::string page = readFile(TT_MANUAL_PAGE);
};

TEST_F(ManualPageTest, EachCommandsOptionsAreTheParsersOwn) {
    ASSERT_FALSE(page.empty()) << TT_MANUAL_PAGE;
    const auto parts = entriesByPart(page);
    const Options all = candidates(page);
    for (const char *command : {"extract", "list", "recover"}) {
        std::string heading = command;
        std::transform(heading.begin(), heading.end(), heading.begin(), ::toupper);
        heading += " OPTIONS";
        ASSERT_TRUE(parts.count(heading)) << "the page has no part " << heading;
        const Options known = knownAfter({command}, all);
        EXPECT_FALSE(known.empty()) << command;
        const Options &described = parts.at(heading);
        EXPECT_EQ(joined(minus(known, described)), "(none)")
            << "taken by " << command << " but not described under " << heading;
        EXPECT_EQ(joined(minus(described, known)), "(none)")
            << "described under " << heading << " but refused by " << command;
    }
    // Before a command: the parser's own options, and --wizard, which the program takes
    // before the parser sees the arguments.
    ASSERT_TRUE(parts.count("OPTIONS"));
    const Options known = knownAfter({}, all);
    EXPECT_TRUE(known.count("--help") && known.count("--version")) << joined(known);
    EXPECT_EQ(joined(minus(known, parts.at("OPTIONS"))), "(none)");
    EXPECT_EQ(joined(minus(parts.at("OPTIONS"), known)), "--wizard");
}

TEST_F(ManualPageTest, DescribesEveryVariableTheProgramReads) {
    std::string environment;
    {
        const std::size_t start = page.find(".SH ENVIRONMENT");
        ASSERT_NE(start, std::string::npos);
        environment = plain(page.substr(start, page.find("\n.SH ", start + 1) - start));
    }
    // Read with getenv, or named by a constant a reader passes to it.
    static const std::regex read(R"re((?:getenv\(\s*|k\w*Variable\s*=\s*)"([A-Z_][A-Z0-9_]*)")re");
    Options variables;
    for (const auto &entry : fs::recursive_directory_iterator(TT_SOURCES)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h")
            continue;
        const std::string source = readFile(entry.path());
        for (auto it = std::sregex_iterator(source.begin(), source.end(), read);
             it != std::sregex_iterator(); ++it)
            variables.insert((*it)[1].str());
    }
    for (const char *expected : {"PDF_PASSWORD", "PDF_IMAGE_EXTRACTOR_LOG", "TMPDIR"})
        EXPECT_TRUE(variables.count(expected)) << expected << " is no longer found in the code";
    for (const std::string &variable : variables)
        EXPECT_TRUE(std::regex_search(environment, std::regex("(^|\\n)" + variable + "\\b")))
            << variable << " is read by the program but not described under ENVIRONMENT";
}

// The version the executable reports stands in the page's footer.
TEST_F(ManualPageTest, CarriesTheExecutablesVersion) {
    const TempDir dir("tt-manual");
    Subprocess program({TT_EXE, "--version"}, {.out = dir / "version"});
    ASSERT_TRUE(program.wait(std::chrono::seconds(30)).finished);
    std::smatch number;
    const std::string reported = readFile(dir / "version");
    ASSERT_TRUE(std::regex_search(reported, number, std::regex(R"(\d+(\.\d+)+)"))) << reported;
    std::smatch header;
    ASSERT_TRUE(std::regex_search(page, header, std::regex(R"(\n\.TH [^\n]*)")));
    EXPECT_NE(header.str().find("\"pdf-image-extractor " + number.str() + "\""), std::string::npos)
        << header.str();
}

// man renders the page without a word on standard error (lintian reads the same warnings).
TEST_F(ManualPageTest, RendersWithoutWarnings) {
    if (!fs::exists("/usr/bin/man"))
        GTEST_SKIP() << "man is not installed (Debian: man-db)";
    const TempDir dir("tt-manual");
    Subprocess man({"/usr/bin/man", "--warnings", "-l", TT_MANUAL_PAGE},
                   {.out = dir / "page", .err = dir / "warnings", .environment = {"MANWIDTH=80"}});
    const ProcessEnd end = man.wait(std::chrono::seconds(60));
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(readFile(dir / "warnings"), "");
    const std::string rendered = readFile(dir / "page");
    for (const char *part : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                             "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"})
        EXPECT_TRUE(std::regex_search(rendered, std::regex(std::string("\\n") + part + "\\n")))
            << "no part " << part << " in the rendered page";
}

} // namespace
