/*
 * Feeds word lists to ArgumentParser::parse and checks the ParsedCommand that comes back. The
 * words start at the subcommand, with no program name before it. The action says which part of the
 * result to read: extract, list or recover for a command, error for a refusal. Two tables of rows
 * drive the plain cases, one for accepted extract lines and one for refused lines, and single
 * tests cover the options those rows have no field for. Nothing is opened or read here, so the
 * file names need not exist.
 */
#include "cli/ArgumentParser.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tt::cli::ArgumentParser;
using tt::cli::ParsedCommand;
using Action = ParsedCommand::Action;

namespace {

using tt::imaging::OutputFormat;
using tt::save::PictureSelection;

// One accepted command line and what must come out of it. Rows fill the fields by position and
// leave off the tail, so the defaults below are themselves expectations: the first row stops after
// "out" and thereby demands Png, Both, 0 jobs and both flags off. A new field belongs at the end,
// because one put in the middle shifts the values of the longer rows, and neighbouring bools would
// swap without a compile error.
struct ValidCase {
    std::vector<std::string> arguments;
    std::vector<std::filesystem::path> inputs;
    // Stays empty in the row with --beside-source, since the parser refuses that option together
    // with -o.
    std::string folder;
    bool besideSource = false;
    OutputFormat format = OutputFormat::Png;
    PictureSelection selection = PictureSelection::Both;
    // 0 stands for no -j given. It can't be mistaken for a number the user asked for, because "-j
    // 0" is a usage error.
    int jobs = 0;
    bool quiet = false;
    bool verbose = false;
};

// Empty because the whole state of a test is its row. GoogleTest numbers the rows from 0 in the
// test's name, so adding a row at the end keeps the earlier names as they are.
class ValidArgumentsTest : public ::testing::TestWithParam<ValidCase> {};

// Runs once for each row of the table below and compares each field of the row, including those
// the row left at their defaults. An option that disturbs an unrelated setting is therefore caught
// too.
TEST_P(ValidArgumentsTest, Parse) {
    const ValidCase &c = GetParam();
    const ParsedCommand parsed = ArgumentParser::parse(c.arguments);
    // Stops here on a refusal: comparing the extract settings after it would only bury the
    // parser's own message, which is printed instead.
    ASSERT_EQ(parsed.action, Action::Extract) << parsed.error;
    // The order counts as well as the names: inputs must come out as they were typed, even with
    // options standing between them.
    EXPECT_EQ(parsed.extract.inputs, c.inputs);
    EXPECT_EQ(parsed.extract.outputFolder, c.folder);
    EXPECT_EQ(parsed.extract.besideSource, c.besideSource);
    EXPECT_EQ(parsed.extract.format, c.format);
    EXPECT_EQ(parsed.extract.selection, c.selection);
    EXPECT_EQ(parsed.extract.jobs, c.jobs);
    EXPECT_EQ(parsed.extract.quiet, c.quiet);
    EXPECT_EQ(parsed.extract.verbose, c.verbose);
}

// In "-qvj2" q and v take no value, so reading goes on to j, which takes the rest of the word,
// giving quiet, verbose and 2 jobs. In "-qo" nothing is left after o, so the next word, "out", is
// the folder. A word taken as a value is not looked at as an option, which is why "-o -dashed-"
// names a folder called "-dashed-".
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
        ValidCase{{"extract", "a.pdf", "-o", "out", "--format=original"},
                  {"a.pdf"},
                  "out",
                  false,
                  OutputFormat::Original},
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
        ValidCase{{"extract", "-o", "out", "--", "-odd name.pdf"}, {"-odd name.pdf"}, "out"},
        // getopt's conventions: bundled flags, values attached or the next word, long values
        // after "=" or as the next word, and "--" ending the options wherever it stands.
        ValidCase{{"extract", "-qvj2", "-oout", "a.pdf"},
                  {"a.pdf"},
                  "out",
                  false,
                  OutputFormat::Png,
                  PictureSelection::Both,
                  2,
                  true,
                  true},
        ValidCase{{"extract", "a.pdf", "-qo", "out", "-fjpeg", "--jobs=3"},
                  {"a.pdf"},
                  "out",
                  false,
                  OutputFormat::Jpeg,
                  PictureSelection::Both,
                  3,
                  true},
        ValidCase{{"extract", "-o", "-dashed-", "a.pdf"}, {"a.pdf"}, "-dashed-"},
        ValidCase{{"extract", "-o", "out", "a.pdf", "--", "-b.pdf", "--quiet", "--"},
                  {"a.pdf", "-b.pdf", "--quiet", "--"},
                  "out"},
        // Given twice, the last value wins and a flag counts once.
        ValidCase{{"extract", "-o", "x", "-j", "2", "a.pdf", "-oy", "-j4", "-fbmp", "--format=gif",
                   "--only=pages", "--only", "images", "-q", "--quiet"},
                  {"a.pdf"},
                  "y",
                  false,
                  OutputFormat::Gif,
                  PictureSelection::Images,
                  4,
                  true},
        // Standard input is read as /dev/stdin, spelled either way.
        ValidCase{{"extract", "-", "-o", "out", "b.pdf"}, {"/dev/stdin", "b.pdf"}, "out"},
        ValidCase{{"extract", "/dev/stdin", "-o", "out"}, {"/dev/stdin"}, "out"}));

// A command line that must be refused, with the words that show it was refused for the right
// reason. An empty list of arguments is a case of its own: the program called with nothing after
// its name.
struct ErrorCase {
    std::vector<std::string> arguments;
    std::string message; // a part of the one-line error
};

// Kept apart from the fixture above because GoogleTest runs a table against each TEST_P of its
// fixture, and these rows have no settings to compare.
class UsageErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Both checks are EXPECT, so a line that is wrongly accepted still reports what the error text
// held.
TEST_P(UsageErrorTest, IsRefusedWithAReason) {
    const ParsedCommand parsed = ArgumentParser::parse(GetParam().arguments);
    EXPECT_EQ(parsed.action, Action::UsageError);
    // A fragment is enough, which leaves the rest of the wording free to change. It must not be
    // empty, since an empty string is found in any text.
    EXPECT_NE(parsed.error.find(GetParam().message), std::string::npos) << parsed.error;
}

// Rows about one bad option mostly carry a valid input and folder too, so that nothing else can be
// the complaint. The oversized numbers are chosen to wrap to something plausible: 4294967297 is
// 2^32 + 1 and would become 1 in 32 bits, 4294967368 would become a dpi of 72, and
// 18446744073709551617 is 2^64 + 1. A parser that wrapped them would accept the line and fail the
// row. Shards and pages count from 1, hence the refusal of "0/2" and "0-3".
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
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--only", "thumbs"}, "not 'thumbs'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--only"}, "needs 'pages'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--fast"}, "unknown option '--fast'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--pages", "0-3"}, "not '0-3'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--pages", "5-2"}, "not '5-2'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--pages", "1,,3"}, "not '1,,3'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--min-size", "32"}, "not '32'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--min-size", "x9"}, "not 'x9'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--dpi", "0"}, "--dpi takes"},
        ErrorCase{{"list"}, "no PDF file or folder"},
        ErrorCase{{"list", "--csv", "a.pdf"}, "unknown option '--csv'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-0"}, "-0 needs --files-from"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--resume"}, "--resume needs --manifest"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--shard", "3/2"}, "not '3/2'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--shard", "0/2"}, "not '0/2'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--shard", "1"}, "not '1'"},
        ErrorCase{{"extract", "-o", "x", "--files-from"}, "needs a file"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--max-image-memory", "1.5G"}, "not '1.5G'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--max-image-memory", "0"}, "not '0'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--max-image-memory"}, "needs a size"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--time-limit", "0"}, "at least 1"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--time-limit", "1.5"}, "whole number"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--time-limit", "99999999999"}, "whole number"},
        // Numbers past what their type holds are refused, never wrapped to a small one.
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--max-image-memory", "18446744073709551617"},
                  "not '18446744073709551617'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-j", "18446744073709551617"},
                  "not '18446744073709551617'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--dpi", "4294967368"}, "--dpi takes"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--pages", "1-4294967297"}, "not '1-4294967297'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--min-size", "4294967297x1"},
                  "not '4294967297x1'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--shard", "1/4294967297"}, "not '1/4294967297'"},
        // The words getopt refuses, each named as the user wrote it.
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-qz"}, "unknown option '-z'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--out=y"}, "unknown option '--out'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "-q-"}, "unknown option '-' in '-q-'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--=y"}, "unknown option '--=y'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--pa", "y"}, "unknown option '--pa'"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--quiet=yes"}, "option --quiet takes no value"},
        ErrorCase{{"extract", "a.pdf", "-ox", "-qj"}, "option -j needs a number"},
        ErrorCase{{"extract", "a.pdf", "-o", "x", "--jobs"}, "option --jobs needs a number"},
        ErrorCase{{"extract", "a.pdf", "--output="}, "option --output needs a folder"},
        ErrorCase{{"list", "a.pdf", "-q"}, "unknown option '-q'"},
        ErrorCase{{"-o", "x", "extract", "a.pdf"}, "unknown option '-o' (the subcommand comes"},
        // Standard input holds one thing, read once, and has no folder to put pictures beside.
        ErrorCase{{"extract", "-", "-o", "x", "-"}, "standard input (-) is given twice"},
        ErrorCase{{"list", "-", "/dev/stdin"}, "standard input (-) is given twice"},
        ErrorCase{{"extract", "-", "-o", "x", "--files-from", "-"}, "both a PDF (-) and the list"},
        ErrorCase{{"list", "--password-file=-", "-"}, "both a PDF (-) and the password"},
        ErrorCase{{"recover", "-", "-o", "x", "--password-file", "-"}, "both a PDF (-)"},
        ErrorCase{{"extract", "-", "--beside-source"}, "no folder of its own"},
        ErrorCase{{"extract", "-", "-o", "x", "--manifest", "m", "--resume"},
                  "--resume can't tell"}));

// Covers the choice of pictures for extract, then the list subcommand, neither of which has fields
// in the table of valid cases.
TEST(ArgumentParserTest, SelectionOptions) {
    const ParsedCommand parsed =
        ArgumentParser::parse({"extract", "a.pdf", "-o", "x", "--pages", "1-5,9,12-",
                               "--min-size=32x16", "--unique", "--dpi", "150", "--alpha"});
    ASSERT_EQ(parsed.action, Action::Extract) << parsed.error;
    // Must hold before the loops below, which dereference pages.
    ASSERT_TRUE(parsed.extract.pages);
    // Both ends of "1-5" belong to the range, a single number stands for itself, and "12-" has no
    // upper end, so 400 is in it although nothing here knows how many pages the document has.
    for (int page : {1, 5, 9, 12, 400})
        EXPECT_TRUE(parsed.extract.pages->contains(page)) << page;
    // The neighbours of each range: 6 and 8 lie between 5 and 9, 10 and 11 between 9 and 12. A
    // bound that is off by one shows up here.
    for (int page : {6, 8, 10, 11})
        EXPECT_FALSE(parsed.extract.pages->contains(page)) << page;
    // The width comes before the "x". The two numbers differ so that a swap would be noticed.
    EXPECT_EQ(parsed.extract.minWidth, 32);
    EXPECT_EQ(parsed.extract.minHeight, 16);
    EXPECT_TRUE(parsed.extract.unique);
    EXPECT_EQ(parsed.extract.dpi, 150);
    EXPECT_TRUE(parsed.extract.alpha);

    // For this subcommand the results are in parsed.list, not in parsed.extract.
    const ParsedCommand list = ArgumentParser::parse({"list", "--json", "a.pdf", "dir"});
    ASSERT_EQ(list.action, Action::List) << list.error;
    EXPECT_TRUE(list.list.json);
    // The outer parentheses are needed: without them the preprocessor would split the macro's
    // arguments at the comma between the braces.
    EXPECT_EQ(list.list.inputs, (std::vector<std::filesystem::path>{"a.pdf", "dir"}));
}

// A run fed from a list, with no PDF among the operands, followed by the defaults and units of the
// two limits.
TEST(ArgumentParserTest, BatchOptions) {
    const auto parsed = ArgumentParser::parse({"extract", "-o", "x", "--files-from", "-", "-0",
                                               "--shard=2/5", "--manifest", "m.jsonl", "--resume"});
    ASSERT_EQ(parsed.action, Action::Extract) << parsed.error;
    // Accepted although there is no input, because --files-from supplies them. Without it the same
    // line is refused with "no PDF file or folder".
    EXPECT_TRUE(parsed.extract.inputs.empty());
    // Kept as "-", unlike a "-" among the inputs, which is turned into /dev/stdin.
    EXPECT_EQ(parsed.extract.filesFrom, "-");
    EXPECT_TRUE(parsed.extract.nulSeparated);
    // "2/5" is the second of five parts, stored as it was written and not turned into an index
    // from 0.
    EXPECT_EQ(parsed.extract.shardIndex, 2);
    EXPECT_EQ(parsed.extract.shardCount, 5);
    EXPECT_EQ(parsed.extract.manifest, "m.jsonl");
    EXPECT_TRUE(parsed.extract.resume);
    // The line above gives no memory limit, so this is the default of 1 GiB. The constant is built
    // in 64 bits to match the range the option accepts.
    EXPECT_EQ(parsed.extract.maxImageMemory, std::uint64_t{1} << 30);
    // The suffix M counts in powers of two: 512M is 512 * 1048576 = 536870912 bytes.
    EXPECT_EQ(ArgumentParser::parse({"extract", "-o", "x", "a.pdf", "--max-image-memory", "512M"})
                  .extract.maxImageMemory,
              std::uint64_t{512} << 20);
    // 0 means that no limit was given. The option itself takes nothing below 1, so the two can't
    // be confused.
    EXPECT_EQ(parsed.extract.timeLimit, 0);
    EXPECT_EQ(
        ArgumentParser::parse({"extract", "-o", "x", "a.pdf", "--time-limit=30"}).extract.timeLimit,
        30);
}

// Checks the actions that need no input, then the fields of recover.
TEST(ArgumentParserTest, HelpAndVersion) {
    EXPECT_EQ(ArgumentParser::parse({"--help"}).action, Action::Help);
    // No input and no folder here, yet it isn't an error: help is answered before the parser
    // checks that the command is complete.
    EXPECT_EQ(ArgumentParser::parse({"extract", "--help"}).action, Action::Help);
    // Taken in order: a help asked for before a mistake is shown, one after it is not.
    EXPECT_EQ(ArgumentParser::parse({"extract", "-qh", "--bogus"}).action, Action::Help);
    // The unknown option comes first and ends the parsing, so the --help behind it has no effect.
    EXPECT_EQ(ArgumentParser::parse({"list", "--bogus", "--help"}).action, Action::UsageError);
    EXPECT_EQ(ArgumentParser::parse({"--version"}).action, Action::Version);
    const ParsedCommand recover = ArgumentParser::parse(
        {"recover", "-o", "out", "bad.pdf", "--verbose", "--password-file", "pw.txt"});
    ASSERT_EQ(recover.action, Action::Recover) << recover.error;
    // A single path and not a list, since recover refuses a second PDF.
    EXPECT_EQ(recover.recover.pdf, "bad.pdf");
    EXPECT_EQ(recover.recover.outputFolder, "out");
    EXPECT_TRUE(recover.recover.verbose);
    EXPECT_EQ(recover.recover.passwords.file, "pw.txt");
}

} // namespace

namespace {

// With POSIXLY_CORRECT set, getopt stops at the first operand unless told otherwise: options
// after the files must still count, as they do without it.
TEST(ArgumentParserTest, OptionsAfterFilesWhateverTheEnvironment) {
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // Both lines are parsed while the variable is set, and the checks wait until it is gone. An
    // ASSERT that failed in between would leave the test at once with the variable still set for
    // the tests after it.
    const ParsedCommand parsed = ArgumentParser::parse({"extract", "a.pdf", "-qo", "out", "b.pdf"});
    const ParsedCommand list = ArgumentParser::parse({"list", "a.pdf", "--json", "-", "b.pdf"});
    ::unsetenv("POSIXLY_CORRECT");
    ASSERT_EQ(parsed.action, Action::Extract) << parsed.error;
    // Had parsing stopped at a.pdf, "-qo" and "out" would be counted among the inputs and the
    // folder would be missing.
    EXPECT_EQ(parsed.extract.inputs, (std::vector<std::filesystem::path>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(parsed.extract.outputFolder, "out");
    EXPECT_TRUE(parsed.extract.quiet);
    EXPECT_FALSE(parsed.pdfOnStandardInput);
    ASSERT_EQ(list.action, Action::List) << list.error;
    EXPECT_TRUE(list.list.json);
    // Set by the "-" among the inputs, whereas the extract line above, without one, leaves it
    // false.
    EXPECT_TRUE(list.pdfOnStandardInput);
    // Standard input keeps its place between the two files.
    EXPECT_EQ(list.list.inputs,
              (std::vector<std::filesystem::path>{"a.pdf", "/dev/stdin", "b.pdf"}));
}

} // namespace
