#include "cli/ArgumentParser.h"

#include <gtest/gtest.h>

using tt::cli::ArgumentParser;
using tt::cli::ParsedCommand;
using Action = ParsedCommand::Action;

namespace {

using tt::imaging::OutputFormat;
using tt::save::PictureSelection;

struct ValidCase {
    std::vector<std::string> arguments;
    std::vector<std::filesystem::path> inputs;
    std::string folder;
    bool besideSource = false;
    OutputFormat format = OutputFormat::Png;
    PictureSelection selection = PictureSelection::Both;
    int jobs = 0;
    bool quiet = false;
    bool verbose = false;
};

class ValidArgumentsTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidArgumentsTest, Parse) {
    const ValidCase &c = GetParam();
    const ParsedCommand parsed = ArgumentParser::parse(c.arguments);
    ASSERT_EQ(parsed.action, Action::Extract) << parsed.error;
    EXPECT_EQ(parsed.extract.inputs, c.inputs);
    EXPECT_EQ(parsed.extract.outputFolder, c.folder);
    EXPECT_EQ(parsed.extract.besideSource, c.besideSource);
    EXPECT_EQ(parsed.extract.format, c.format);
    EXPECT_EQ(parsed.extract.selection, c.selection);
    EXPECT_EQ(parsed.extract.jobs, c.jobs);
    EXPECT_EQ(parsed.extract.quiet, c.quiet);
    EXPECT_EQ(parsed.extract.verbose, c.verbose);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ValidArgumentsTest,
    ::testing::Values(
        ValidCase{{"extract", "a.pdf", "-o", "out"}, {"a.pdf"}, "out"},
        ValidCase{{"extract", "-o", "out", "a.pdf", "dir"}, {"a.pdf", "dir"}, "out"},
        ValidCase{{"extract", "a.pdf", "--output=out", "-f", "gif"},
                  {"a.pdf"},
                  "out",
                  false,
                  OutputFormat::Gif},
        ValidCase{{"extract", "a.pdf", "--beside-source", "--format=jpeg", "--only", "pages"},
                  {"a.pdf"},
                  "",
                  true,
                  OutputFormat::Jpeg,
                  PictureSelection::Pages},
        ValidCase{
            {"extract", "--only=images", "a.pdf", "-o", "o u t", "-j", "3", "-q", "-f", "bmp"},
            {"a.pdf"},
            "o u t",
            false,
            OutputFormat::Bmp,
            PictureSelection::Images,
            3,
            true},
        ValidCase{{"extract", "-v", "a.pdf", "--output", "out"},
                  {"a.pdf"},
                  "out",
                  false,
                  OutputFormat::Png,
                  PictureSelection::Both,
                  0,
                  false,
                  true},
        ValidCase{{"extract", "-o", "out", "--", "-odd name.pdf"}, {"-odd name.pdf"}, "out"}));

struct ErrorCase {
    std::vector<std::string> arguments;
    std::string message; // a part of the one-line error
};

class UsageErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UsageErrorTest, IsRefusedWithAReason) {
    const ParsedCommand parsed = ArgumentParser::parse(GetParam().arguments);
    EXPECT_EQ(parsed.action, Action::UsageError);
    EXPECT_NE(parsed.error.find(GetParam().message), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrorTest,
    ::testing::Values(
        ErrorCase{{}, "no subcommand"},
        ErrorCase{{"convert", "a.pdf"}, "unknown subcommand 'convert'"},
        ErrorCase{{"extract", "a.pdf"}, "no output folder"},
        ErrorCase{{"extract", "-o", "out"}, "no PDF file or folder"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--beside-source"}, "exclude each other"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-f", "tiff"}, "not 'tiff'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-j", "0"}, "not '0'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-j", "2x"}, "not '2x'"},
        ErrorCase{{"recover", "a.pdf"}, "no output folder"},
        ErrorCase{{"recover", "a.pdf", "b.pdf", "-o", "x"}, "one PDF file"},
        ErrorCase{{"extract", "a.pdf", "-o"}, "needs a folder"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-o", "y"}, "given twice"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--only", "thumbs"}, "not 'thumbs'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--only"}, "needs 'pages'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--fast"}, "unknown option '--fast'"}));

TEST(ArgumentParserTest, HelpAndVersion) {
    EXPECT_EQ(ArgumentParser::parse({"--help"}).action, Action::Help);
    EXPECT_EQ(ArgumentParser::parse({"extract", "--help"}).action, Action::Help);
    EXPECT_EQ(ArgumentParser::parse({"--version"}).action, Action::Version);
    const ParsedCommand recover = ArgumentParser::parse(
        {"recover", "-o", "out", "bad.pdf", "--verbose", "--password-file", "pw.txt"});
    ASSERT_EQ(recover.action, Action::Recover) << recover.error;
    EXPECT_EQ(recover.recover.pdf, "bad.pdf");
    EXPECT_EQ(recover.recover.outputFolder, "out");
    EXPECT_TRUE(recover.recover.verbose);
    EXPECT_EQ(recover.recover.passwordFile, "pw.txt");
}

} // namespace
