#include "cli/ArgumentParser.h"

#include <gtest/gtest.h>

using tt::cli::ArgumentParser;
using tt::cli::ParsedCommand;
using Action = ParsedCommand::Action;

namespace {

struct ValidCase {
    std::vector<std::string> arguments;
    std::string pdf, folder;
    bool pages, images;
};

class ValidArgumentsTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidArgumentsTest, Parse) {
    const ValidCase &c = GetParam();
    const ParsedCommand parsed = ArgumentParser::parse(c.arguments);
    ASSERT_EQ(parsed.action, Action::Extract) << parsed.error;
    EXPECT_EQ(parsed.extract.pdf, c.pdf);
    EXPECT_EQ(parsed.extract.outputFolder, c.folder);
    EXPECT_EQ(parsed.extract.pages, c.pages);
    EXPECT_EQ(parsed.extract.images, c.images);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ValidArgumentsTest,
    ::testing::Values(
        ValidCase{{"extract", "a.pdf", "-o", "out"}, "a.pdf", "out", true, true},
        ValidCase{{"extract", "-o", "out", "a.pdf"}, "a.pdf", "out", true, true},
        ValidCase{{"extract", "a.pdf", "--output=out"}, "a.pdf", "out", true, true},
        ValidCase{
            {"extract", "a.pdf", "-o", "out", "--only", "pages"}, "a.pdf", "out", true, false},
        ValidCase{
            {"extract", "--only=images", "a.pdf", "-o", "o u t"}, "a.pdf", "o u t", false, true},
        ValidCase{
            {"extract", "-o", "out", "--", "-odd name.pdf"}, "-odd name.pdf", "out", true, true}));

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
        ErrorCase{{"extract", "-o", "out"}, "no PDF file"},
        ErrorCase{{"extract", "a.pdf", "-o"}, "needs a folder"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-o", "y"}, "given twice"},
        ErrorCase{{"extract", "a.pdf", "b.pdf", "-o", "x"}, "only one PDF file"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--only", "thumbs"}, "not 'thumbs'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--only"}, "needs 'pages'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--fast"}, "unknown option '--fast'"}));

TEST(ArgumentParserTest, HelpAndVersion) {
    EXPECT_EQ(ArgumentParser::parse({"--help"}).action, Action::Help);
    EXPECT_EQ(ArgumentParser::parse({"extract", "--help"}).action, Action::Help);
    EXPECT_EQ(ArgumentParser::parse({"--version"}).action, Action::Version);
}

} // namespace
