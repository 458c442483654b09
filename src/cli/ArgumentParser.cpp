/*
 * Turns the words of a command line, the command itself first, into one ParsedCommand: a filled
 * request for extract, list or recover, a call for the help or the version, or a usage error with
 * its text. ArgumentParser::parse picks the command's parser by the first word; that parser has
 * tokenize() split the words by the command's option table, walks the tokens in order to check and
 * store their values, and then checks which options go together. A mistake is returned as a
 * message, not printed. tokenize() runs on getopt's process-wide variables, so two threads must
 * not parse at the same time.
 */
#include "cli/ArgumentParser.h"

#include "platform/MemoryBudget.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <span>

namespace tt::cli {

using imaging::OutputFormat;

namespace {

// Builds a fresh ParsedCommand rather than marking the one being filled, so a request that was
// half read when the mistake showed up is dropped and doesn't reach the caller.
ParsedCommand usageError(std::string message) {
    ParsedCommand parsed;
    parsed.action = ParsedCommand::Action::UsageError;
    parsed.error = std::move(message);
    return parsed;
}

// The start of a parse, where the command's parser goes on to fill the matching request, and also
// the whole answer for the help and the version, which carry nothing but the action.
ParsedCommand action(ParsedCommand::Action what) {
    ParsedCommand parsed;
    parsed.action = what;
    return parsed;
}

// The options of all commands; those below 256 have a short form, the letter itself.
enum OptionId : int {
    // The number getopt_long returns for a plain word when its option string starts with "-". It
    // is fixed by getopt, so no option may take it as its id.
    Operand = 1,
    // The character, not the number 0. A new letter here must also differ from '?' and ':', which
    // getopt returns for mistakes.
    Null = '0',
    Format = 'f',
    Help = 'h',
    Jobs = 'j',
    Output = 'o',
    Quiet = 'q',
    Verbose = 'v',
    // Counting on from 256 keeps the options without a letter clear of any character getopt can
    // return, and tells tokenize() to leave them out of the short option string.
    BesideSource = 256,
    Only,
    Pages,
    MinSize,
    Unique,
    Dpi,
    Alpha,
    Colour,
    KeepIcc,
    Upright,
    JoinTiles,
    MaxImageMemory,
    TimeLimit,
    PasswordFile,
    Password,
    FilesFrom,
    Manifest,
    Resume,
    Shard,
    Json,
};

// A row of a command's option table. tokenize() builds both of getopt's descriptions from it, the
// letters and the long names, and takes the wording of its "needs" message from it, so the three
// can't drift apart.
struct OptionSpec {
    // Comes back from getopt as the token's id, and must be unique within a table, since a lookup
    // by id stops at the first match.
    OptionId id;
    // Without the leading dashes: it goes to getopt_long as it is, and is compared with what
    // follows the "--" of a word.
    const char *longName;
    // What the option's value is, for the message when it is missing; null for a flag.
    const char *needs;
};

// A new row needs a case in parseExtract as well. Without one the option passes tokenize(), lands
// in the default branch there and is dropped without a message.
constexpr OptionSpec kExtractOptions[] = {
    {Help, "help", nullptr},
    {Output, "output", "a folder"},
    {BesideSource, "beside-source", nullptr},
    {Format, "format", "png, jpeg, bmp, gif or original"},
    {Only, "only", "'pages' or 'images'"},
    {Jobs, "jobs", "a number of threads"},
    {Quiet, "quiet", nullptr},
    {Verbose, "verbose", nullptr},
    {Pages, "pages", "pages, such as 1-5,9,12-"},
    {MinSize, "min-size", "WIDTHxHEIGHT, such as 32x32"},
    {Unique, "unique", nullptr},
    {Alpha, "alpha", nullptr},
    {Colour, "colour", "'managed' or 'plain'"},
    {KeepIcc, "keep-icc", nullptr},
    {Upright, "upright", nullptr},
    {JoinTiles, "join-tiles", nullptr},
    {Dpi, "dpi", "a number of pixels per inch"},
    {MaxImageMemory, "max-image-memory", "a size, such as 512M or 2G"},
    {TimeLimit, "time-limit", "a number of seconds"},
    {PasswordFile, "password-file", "a file"},
    {Password, "password", "a password"},
    {FilesFrom, "files-from", "a file (or - for standard input)"},
    {Null, "null", nullptr},
    {Manifest, "manifest", "a file"},
    {Resume, "resume", nullptr},
    {Shard, "shard", "K/N, such as 2/4"},
};

// An option missing from a command's table is unknown to that command, even if another one has it:
// "list -q" ends in "unknown option '-q'".
constexpr OptionSpec kListOptions[] = {
    {Help, "help", nullptr},
    {Json, "json", nullptr},
    {PasswordFile, "password-file", "a file"},
    {Password, "password", "a password"},
};

// Rows with an id of 256 or more add no letter, so this table gives getopt the short options
// "-:ho:qv": -o takes a value, -h, -q and -v take none.
constexpr OptionSpec kRecoverOptions[] = {
    {Help, "help", nullptr},
    {Output, "output", "a folder"},
    {Quiet, "quiet", nullptr},
    {Verbose, "verbose", nullptr},
    {PasswordFile, "password-file", "a file"},
    {Password, "password", "a password"},
};

// One option or operand of a command, in the order given.
struct Token {
    // Operand for a plain word; its spelled is then empty.
    OptionId id;
    // Empty for a flag, but also for an option whose value was given as nothing ("--output=" or -o
    // ''). getopt doesn't count that as missing, so the parsers that need a real value test for it
    // themselves.
    std::string value;
    // The option as the user wrote it ("-o", "--output"), for messages.
    std::string spelled;
};

// What tokenize() hands to a command's parser. The parser must go through the tokens before it
// looks at error, and must look at error before it decides that something wasn't given, since the
// words after the mistake are not in the list.
struct Tokens {
    std::vector<Token> tokens;
    // What was wrong where the words stopped making sense; the tokens before it stand, so
    // that a --help before a mistake still shows the help.
    std::string error;
};

// The words after the command, taken apart by getopt_long with the conventions of every
// other tool: short options bundled (-qv) and their values attached (-j2, -oDIR) or the next
// word (-j 2), --name=value and --name value, "--" ending the options, "-" an operand.
// Operands and options may come in any order. Long names are taken whole, never
// abbreviated, so that a script keeps working when an option is added later.
Tokens tokenize(const std::vector<std::string> &arguments, std::span<const OptionSpec> specs) {
    // "-": operands come back in their place, as option 1, whatever POSIXLY_CORRECT says.
    // ":": a missing value is told apart from an unknown option.
    std::string shortOptions = "-:";
    // getopt_long's own form of the table. Its name pointers lead to the string literals of the
    // specs, so they stay valid however the vector grows.
    std::vector<option> longOptions;
    for (const OptionSpec &spec : specs) {
        // A ':' after a letter tells getopt that a value must follow: Output adds "o:", Quiet adds
        // "q".
        if (spec.id < 256) {
            shortOptions += static_cast<char>(spec.id);
            if (spec.needs)
                shortOptions += ':';
        }
        // With a null flag pointer getopt_long returns the last field, the spec's id. So "-o" and
        // "--output" both come back as 'o' and need no telling apart later.
        longOptions.push_back(
            {spec.longName, spec.needs ? required_argument : no_argument, nullptr, spec.id});
    }
    // getopt_long is given no length and stops at a row of zeros; without this one it would read
    // past the end of the vector.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // Finds the row behind the id getopt leaves in optopt when a value is missing, for the wording
    // of that message.
    const auto specOf = [&](int id) -> const OptionSpec * {
        for (const OptionSpec &spec : specs)
            if (spec.id == id)
                return &spec;
        return nullptr;
    };

    // getopt wants writable words; the first is the command, where getopt starts past it.
    std::vector<std::string> words = arguments;
    // The pointers lead into the buffers of words, so words must neither change nor go away while
    // getopt is scanning.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    // The closing null that main's argv has too; argc below doesn't count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Tokens result;
    // 0 starts getopt's scan afresh: the parser may run more than once in a process.
    optind = 0;
    // Keeps getopt from writing its own messages to standard error; the ones built below go back
    // to the caller instead.
    opterr = 0;
    int at = 1;
    // Every turn first looks at the word getopt is about to read and then makes the call. The
    // order matters: the call may move optind on, and the messages need the word the option stood
    // in.
    for (;;) {
        // The word getopt is in; it stays on a bundle until its last letter is taken.
        at = optind == 0 ? 1 : optind;
        // Once all words are used up this is empty, which passes the long name check below and
        // lets getopt report the end itself.
        const std::string word = at < argc ? words[at] : std::string();
        const bool isLong = word.rfind("--", 0) == 0;
        // "--name" of "--name=value"; "--=x" has no name, and is named whole.
        std::string longSpelled = word.substr(0, word.find('='));
        if (longSpelled == "--")
            longSpelled = word;
        // Has to come before the call, because getopt_long accepts any unambiguous beginning of a
        // long name: it would take "--verb" for --verbose. Here "--out=dir" is cut to "--out",
        // "out" is compared with whole names such as "output", and the word is refused. A bare
        // "--" is let through, so that getopt can end the options with it. The value of an option
        // isn't checked here, as getopt has stepped past it by then.
        if (isLong && word != "--" &&
            std::none_of(specs.begin(), specs.end(), [&](const OptionSpec &spec) {
                return longSpelled.compare(2, std::string::npos, spec.longName) == 0;
            })) {
            result.error = "unknown option '" + longSpelled + "'";
            return result;
        }
        const int c =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        // Reached at the end of the words or after a "--"; optind then stands on the first word
        // getopt hasn't handed out.
        if (c == -1)
            break;
        if (c == Operand) {
            result.tokens.push_back({Operand, optarg, {}});
            continue;
        }
        // getopt uses '?' for several mistakes, told apart by optopt and the word. "--quiet=1"
        // leaves the option's id in optopt and has a '=', so the value is what is wrong. In "-q-"
        // the q is taken first and then the '-' is refused, and the message shows the whole word
        // because "--" alone would mislead. For "-x" the letter is enough.
        if (c == '?') {
            if (isLong && optopt != 0 && word.find('=') != std::string::npos)
                result.error = "option " + longSpelled + " takes no value";
            else if (isLong)
                result.error = "unknown option '" + longSpelled + "'";
            else if (optopt == '-')
                result.error = "unknown option '-' in '" + word + "'";
            else
                result.error = "unknown option '-" + std::string(1, char(optopt)) + "'";
            return result;
        }
        // Comes up when the option is the last word: "-o" or "-qo" at the end gives "option -o
        // needs a folder". If a word follows, getopt takes it as the value whatever it looks like,
        // so "-o --quiet" names a folder called --quiet.
        if (c == ':') {
            const OptionSpec *spec = specOf(optopt);
            result.error = "option " + (isLong ? longSpelled : std::string("-") + char(optopt)) +
                           " needs " + (spec ? spec->needs : "a value");
            return result;
        }
        // optarg is null for a flag, and a std::string can't be made from null. The letters of a
        // bundle become tokens of their own: "-qv" gives one spelled "-q" and one spelled "-v".
        result.tokens.push_back({static_cast<OptionId>(c), optarg ? optarg : "",
                                 isLong ? longSpelled : std::string("-") + char(c)});
    }
    // What follows "--" is operands, whatever it looks like.
    for (int i = optind; i < argc; ++i)
        result.tokens.push_back({Operand, words[i], {}});
    return result;
}

// Takes the text only if it is a number from end to end and lies in lowest..highest, both
// included. from_chars skips no blanks and takes no '+', stops at the first character that doesn't
// fit ("12a" ends early and is refused), and reports a number too large for an int as an error.
// value may already be overwritten when the answer is false, so a caller must not go on with it.
bool wholeNumber(const std::string &text, int lowest, int highest, int &value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() &&
           value >= lowest && value <= highest;
}

// The names are matched in lower case, "jpg" being a second name for "jpeg". When false is
// returned, format keeps what it had.
bool parseFormat(const std::string &text, imaging::OutputFormat &format) {
    if (text == "png")
        format = imaging::OutputFormat::Png;
    else if (text == "jpeg" || text == "jpg")
        format = imaging::OutputFormat::Jpeg;
    else if (text == "bmp")
        format = imaging::OutputFormat::Bmp;
    else if (text == "gif")
        format = imaging::OutputFormat::Gif;
    else if (text == "original")
        format = imaging::OutputFormat::Original;
    else
        return false;
    return true;
}

// "K/N" with 1 <= K <= N.
bool parseShard(const std::string &text, int &index, int &count) {
    // The first slash splits the text. In "2/4/8" the second part is "4/8", where reading stops at
    // the slash, and the whole is refused.
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    // True only if the whole part is a number; an empty part, as in "/4" or "2/", fails too.
    const auto number = [](std::string_view part, int &out) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        return error == std::errc{} && end == part.data() + part.size();
    };
    const std::string_view all(text);
    // The bounds are looked at only after both numbers have been read. "2/4" gives index 2 and
    // count 4; "0/4" and "5/4" are refused. As index and count are written on the way, they may
    // hold a refused value when this returns false.
    return number(all.substr(0, slash), index) && number(all.substr(slash + 1), count) &&
           index >= 1 && count >= 1 && index <= count;
}

// "-" names standard input; /dev/stdin is the same, spelled out.
bool isStandardInput(const std::string &operand) {
    // The test sees just the text of the operand, so a "-" after "--" means standard input as
    // well; a file of that name has to be given as "./-".
    return operand == "-" || operand == ArgumentParser::kStandardInput;
}

// Takes an operand that names a PDF: standard input is read through /dev/stdin, once.
// Empty when taken; otherwise what was wrong.
std::string takePdf(const std::string &operand, std::filesystem::path &pdf, bool &standardInput) {
    if (isStandardInput(operand)) {
        // The flag belongs to the caller and lasts over all its operands, and both spellings set
        // it, so "- /dev/stdin" is caught as twice the same input. A second read would find the
        // stream already used up.
        if (standardInput)
            return "standard input (-) is given twice";
        standardInput = true;
        // Stored as a path that can be opened, so the rest of the program needs no special case
        // for "-".
        pdf = ArgumentParser::kStandardInput;
        return {};
    }
    pdf = operand;
    return {};
}

// Standard input holds one thing: the PDF, or a list or a password read from "-".
std::string standardInputTwice(bool pdf, const std::filesystem::path &filesFrom,
                               const std::filesystem::path &passwordFile) {
    // An empty path stands for an option that wasn't given and matches nothing here. list and
    // recover, which have no --files-from, pass one.
    if (pdf && filesFrom == "-")
        return "standard input can't hold both a PDF (-) and the list of --files-from";
    if (pdf && passwordFile == "-")
        return "standard input can't hold both a PDF (-) and the password of --password-file";
    return {};
}

// --password-file FILE and --password PW, which every command that takes them shares. True
// when the token is one of them; error tells what is wrong with its value.
bool takePasswordOption(const Token &token, PasswordSources &passwords, std::string &error) {
    // For an empty value the answer is still true, with error set: the token was one of the two,
    // but what it said is wrong. Callers therefore have to test error after a true answer.
    if (token.id == PasswordFile) {
        if (token.value.empty())
            error = "option " + token.spelled + " needs a file";
        else
            passwords.file = token.value;
        return true;
    }
    // An empty password is accepted. optionGiven is set along with it, so that --password '' can
    // be told from no --password at all.
    if (token.id == Password) {
        passwords.option = token.value;
        passwords.optionGiven = true;
        return true;
    }
    return false;
}

// A value given twice replaces the first (each is checked as it comes); a flag given twice
// is the flag once.
ParsedCommand parseExtract(const std::vector<std::string> &arguments) {
    ParsedCommand parsed = action(ParsedCommand::Action::Extract);
    ExtractRequest &request = parsed.extract;
    // Remembered apart from the request for the checks after the loop, which don't depend on
    // whether -o or --beside-source came first.
    bool haveOutput = false;
    const Tokens words = tokenize(arguments, kExtractOptions);
    // The tokens are taken in the order typed, and the first one that settles the matter wins: "-j
    // 0 --help" reports the -j, while "--help -j 0" shows the help.
    for (const Token &token : words.tokens) {
        const std::string &value = token.value;
        switch (token.id) {
        case Operand: {
            std::filesystem::path pdf;
            if (std::string error = takePdf(value, pdf, parsed.pdfOnStandardInput); !error.empty())
                return usageError(error);
            request.inputs.push_back(std::move(pdf));
            break;
        }
        case Help:
            // Returns at once with a fresh result, so neither the options read so far nor a
            // mistake further on keeps the help from showing.
            return action(ParsedCommand::Action::Help);
        case Output:
            // Catches "--output=" and -o '', which getopt passes on as an empty value.
            if (value.empty())
                return usageError("option " + token.spelled + " needs a folder");
            request.outputFolder = value;
            haveOutput = true;
            break;
        case BesideSource:
            request.besideSource = true;
            break;
        case Format:
            if (!parseFormat(value, request.format))
                return usageError("-f takes png, jpeg, bmp, gif or original, not '" + value + "'");
            break;
        case Only:
            if (value == "pages")
                request.selection = save::PictureSelection::Pages;
            else if (value == "images")
                request.selection = save::PictureSelection::Images;
            else
                return usageError("--only takes 'pages' or 'images', not '" + value + "'");
            break;
        case Jobs:
            if (!wholeNumber(value, 1, 256, request.jobs))
                return usageError("-j takes a number from 1 to 256, not '" + value + "'");
            break;
        case Quiet:
            request.quiet = true;
            break;
        case Verbose:
            request.verbose = true;
            break;
        case Pages:
            // The result is empty when the list can't be read. It is stored first and tested
            // after, which is harmless since the request is dropped with the usage error.
            request.pages = extraction::PageRanges::parse(value);
            if (!request.pages)
                return usageError("--pages takes pages such as 1-5,9,12-, not '" + value + "'");
            break;
        case MinSize: {
            // Split at the first small x: "32x32" gives 32 and 32. "32x" leaves an empty height
            // and "1x2x3" the height "2x3", and both are refused. 0 is allowed on either side, so
            // "0x100" limits the height alone.
            const std::size_t x = value.find('x');
            if (x == std::string::npos ||
                !wholeNumber(value.substr(0, x), 0, 1 << 30, request.minWidth) ||
                !wholeNumber(value.substr(x + 1), 0, 1 << 30, request.minHeight))
                return usageError("--min-size takes WIDTHxHEIGHT in pixels, such as 32x32, not '" +
                                  value + "'");
            break;
        }
        case Unique:
            request.unique = true;
            break;
        case Alpha:
            request.alpha = true;
            break;
        case KeepIcc:
            request.keepIcc = true;
            break;
        case Colour:
            if (value == "managed")
                request.colour = extraction::ColourMode::Managed;
            else if (value == "plain")
                request.colour = extraction::ColourMode::Plain;
            else
                return usageError("--colour takes 'managed' or 'plain', not '" + value + "'");
            break;
        case Upright:
            request.upright = true;
            break;
        case JoinTiles:
            request.joinTiles = true;
            break;
        case Dpi: {
            // Read into a local first, so request.dpi is set only by a number within the range.
            int dpi = 0;
            if (!wholeNumber(value, 1, 2400, dpi))
                return usageError("--dpi takes a number of pixels per inch from 1 to 2400, not '" +
                                  value + "'");
            request.dpi = dpi;
            break;
        }
        case MaxImageMemory: {
            const std::optional<std::uint64_t> bytes = platform::MemoryBudget::parseSize(value);
            if (!bytes)
                return usageError("--max-image-memory takes a size in bytes, with K, M, G or T "
                                  "for powers of 1024 (such as 512M or 2G), not '" +
                                  value + "'");
            request.maxImageMemory = *bytes;
            break;
        }
        case TimeLimit:
            // 0 is refused rather than read as no limit; leaving the option out is the way to have
            // none.
            if (!wholeNumber(value, 1, 1 << 30, request.timeLimit))
                return usageError("--time-limit takes a whole number of seconds, at least 1, "
                                  "not '" +
                                  value + "'");
            break;
        case FilesFrom:
            // An empty path in the request means the option wasn't given, and the checks after the
            // loop rely on that. So an empty value must be refused here, and likewise for
            // --manifest below.
            if (value.empty())
                return usageError("option " + token.spelled +
                                  " needs a file (or - for standard input)");
            request.filesFrom = value;
            break;
        case Null:
            request.nulSeparated = true;
            break;
        case Manifest:
            if (value.empty())
                return usageError("option " + token.spelled + " needs a file");
            request.manifest = value;
            break;
        case Resume:
            request.resume = true;
            break;
        case Shard:
            if (!parseShard(value, request.shardIndex, request.shardCount))
                return usageError("--shard takes K/N with 1 <= K <= N, not '" + value + "'");
            break;
        // Takes the two password options, which the commands share. No other id from
        // kExtractOptions gets here, as the rest have a case above.
        default:
            if (std::string error; takePasswordOption(token, request.passwords, error)) {
                if (!error.empty())
                    return usageError(error);
            }
            break;
        }
    }
    // Must come before the checks for things not given, because the tokens stop at the mistake. In
    // "extract -o out --bogus a.pdf" the file is never reached, and "no PDF file or folder given"
    // would send the user looking in the wrong place.
    if (!words.error.empty())
        return usageError(words.error);
    // A list counts as input even when no operand is given; whether it names any file isn't known
    // at this point.
    if (request.inputs.empty() && request.filesFrom.empty())
        return usageError("no PDF file or folder given");
    if (request.nulSeparated && request.filesFrom.empty())
        return usageError("-0 needs --files-from");
    if (request.resume && request.manifest.empty())
        return usageError("--resume needs --manifest");
    // This check and the next leave exactly one of the two ways to say where the pictures go.
    if (haveOutput && request.besideSource)
        return usageError("-o and --beside-source exclude each other");
    if (!haveOutput && !request.besideSource)
        return usageError("no output folder given (-o DIR or --beside-source)");
    // Comes after the loop because the options and operands may stand in any order: "-" may be
    // seen before or after --files-from.
    if (std::string error = standardInputTwice(parsed.pdfOnStandardInput, request.filesFrom,
                                               request.passwords.file);
        !error.empty())
        return usageError(error);
    // The path of such an input is the one of the device, whose folder is no place for pictures.
    if (parsed.pdfOnStandardInput && request.besideSource)
        return usageError("a PDF on standard input (-) has no folder of its own: give -o DIR");
    // Whatever comes through the pipe next time is a file the manifest has never seen.
    if (parsed.pdfOnStandardInput && request.resume)
        return usageError("--resume can't tell whether standard input (-) holds the file the "
                          "manifest saw");
    return parsed;
}

// Follows the same steps as parseExtract, in the same order: tokens, then the mistake tokenize()
// met, then what is missing, then standard input. list writes no files, so there is no output
// folder to check.
ParsedCommand parseList(const std::vector<std::string> &arguments) {
    ParsedCommand parsed = action(ParsedCommand::Action::List);
    ListRequest &request = parsed.list;
    const Tokens words = tokenize(arguments, kListOptions);
    for (const Token &token : words.tokens) {
        switch (token.id) {
        case Operand: {
            std::filesystem::path pdf;
            if (std::string error = takePdf(token.value, pdf, parsed.pdfOnStandardInput);
                !error.empty())
                return usageError(error);
            request.inputs.push_back(std::move(pdf));
            break;
        }
        case Help:
            return action(ParsedCommand::Action::Help);
        case Json:
            request.json = true;
            break;
        // Reached by the password options alone; the other rows of kListOptions have their own
        // case.
        default:
            if (std::string error; takePasswordOption(token, request.passwords, error)) {
                if (!error.empty())
                    return usageError(error);
            }
            break;
        }
    }
    if (!words.error.empty())
        return usageError(words.error);
    if (request.inputs.empty())
        return usageError("no PDF file or folder given");
    // The empty path stands in for --files-from, so just the clash between a PDF and a password on
    // standard input can be found.
    if (std::string error =
            standardInputTwice(parsed.pdfOnStandardInput, {}, request.passwords.file);
        !error.empty())
        return usageError(error);
    return parsed;
}

// Differs from the other two commands in taking exactly one operand, and an output folder that has
// to be named with -o.
ParsedCommand parseRecover(const std::vector<std::string> &arguments) {
    ParsedCommand parsed = action(ParsedCommand::Action::Recover);
    RecoverRequest &request = parsed.recover;
    bool haveFile = false, haveOutput = false;
    const Tokens words = tokenize(arguments, kRecoverOptions);
    for (const Token &token : words.tokens) {
        switch (token.id) {
        case Operand:
            // Asked before takePdf(), so "recover - -" is told that one file is taken, not that
            // standard input is given twice. It also keeps a second operand from replacing the
            // path already stored.
            if (haveFile)
                return usageError("recover takes one PDF file ('" + token.value + "')");
            if (std::string error = takePdf(token.value, request.pdf, parsed.pdfOnStandardInput);
                !error.empty())
                return usageError(error);
            haveFile = true;
            break;
        case Help:
            return action(ParsedCommand::Action::Help);
        case Output:
            if (token.value.empty())
                return usageError("option " + token.spelled + " needs a folder");
            request.outputFolder = token.value;
            haveOutput = true;
            break;
        case Quiet:
            request.quiet = true;
            break;
        case Verbose:
            request.verbose = true;
            break;
        // The password options again; a row added to kRecoverOptions without a case of its own
        // would end here unnoticed.
        default:
            if (std::string error; takePasswordOption(token, request.passwords, error)) {
                if (!error.empty())
                    return usageError(error);
            }
            break;
        }
    }
    if (!words.error.empty())
        return usageError(words.error);
    // A flag is used rather than a test for an empty path, because an operand may itself be an
    // empty word, and that still counts as given.
    if (!haveFile)
        return usageError("no PDF file given");
    if (!haveOutput)
        return usageError("no output folder given (-o DIR)");
    if (std::string error =
            standardInputTwice(parsed.pdfOnStandardInput, {}, request.passwords.file);
        !error.empty())
        return usageError(error);
    return parsed;
}

} // namespace

// Returns a string literal, which lives as long as the program and must not be freed. Nothing ties
// the text to the option tables or to the limits the parsers check (such as 1 to N for --shard),
// so a change to an option has to be made here as well.
const char *ArgumentParser::usage() {
    return "Usage: pdf-image-extractor extract [options] PDF-OR-FOLDER...\n"
           "       pdf-image-extractor list [--json] [--password-file FILE | --password PW]\n"
           "                                PDF-OR-FOLDER...\n"
           "       pdf-image-extractor recover [options] FILE.pdf -o DIR\n"
           "       pdf-image-extractor --help | --version\n"
           "       pdf-image-extractor            (no arguments: opens the wizard)\n"
           "       pdf-image-extractor --wizard [PDF-OR-FOLDER...]   (the wizard with these)\n"
           "\n"
           "Options come before, between or after the files. Short options bundle ('-qv' is\n"
           "-q -v) and take their value attached or as the next word ('-j4' or -j 4, '-oDIR'\n"
           "or -o DIR); long ones as --name=value or --name value; -- ends the options, so\n"
           "a file whose name begins with - comes after it. An option given twice counts\n"
           "once: the last value given wins. A PDF named - is read from standard input (a\n"
           "pipe or a file; a pipe is copied first into an unnamed file in $TMPDIR, else\n"
           "into memory up to --max-image-memory). It is /dev/stdin in messages and in the\n"
           "manifest, and its pictures are named stdin-page-<NNN> and so on.\n"
           "\n"
           "extract  saves the pictures of PDF files: a render of every page and every image\n"
           "         object, as the wizard's save page does. A folder is searched, at any\n"
           "         depth, for files whose extension is .pdf (any case; links to folders are\n"
           "         not followed). A file the PDF library can't read goes through the\n"
           "         recovery, which rebuilds it from its raw objects. The pictures are named\n"
           "           <name>-page-<NNN>.<ext>      one per page\n"
           "           <name>-page-<NNN>-inline-<K>.<ext>  the page's inline images (K from 1)\n"
           "           <name>-image-<NNNN>.<ext>    one per image object (its object number)\n"
           "         NNN has as many digits as the document's page count, at least three.\n"
           "         An existing file is never overwritten; a numeric suffix is added.\n"
           "  -o, --output DIR     folder for every picture (created when missing)\n"
           "  --beside-source      each PDF's pictures go into the PDF's own folder\n"
           "  -f, --format FORMAT  png (default), jpeg, bmp, gif or original. With jpeg, an\n"
           "                       image held in the PDF as a plain JPEG is copied unchanged.\n"
           "                       original: each image as the PDF stores it where a file\n"
           "                       shows it the same (.jpg, .jp2, .j2k, .jb2e with its\n"
           "                       globals in .jb2g, fax data in .tif), else PNG. PNG\n"
           "                       keeps 16-bit gray and RGB images at 16 bits\n"
           "  --only pages|images  only the page renders, or only the images\n"
           "  --pages LIST         only these pages (such as 1-5,9,12-) and the images drawn\n"
           "                       on them; an image drawn on no page is left out\n"
           "  --min-size WxH       leave out images narrower than W or lower than H pixels\n"
           "  --unique             save identical images (the same decoded pixels) once per\n"
           "                       run, across objects and files; the summary counts the\n"
           "                       repeats left out\n"
           "  --dpi N              page renders at N pixels per inch (default 72); a PNG,\n"
           "                       JPEG or BMP says its resolution: a page this one, an\n"
           "                       image where it is drawn largest (list's x-ppi)\n"
           "  --alpha              an image's soft mask or mask becomes its transparency\n"
           "                       (PNG: alpha; GIF: transparent where alpha is below half;\n"
           "                       JPEG, BMP: over white), and is not saved on its own\n"
           "  --colour managed|plain\n"
           "                       managed (default): CMYK and ICC-based images become\n"
           "                       sRGB through their ICC profile (the image's own, the\n"
           "                       PDF's output intent, else the system's CMYK profile);\n"
           "                       plain: the PDF library's formula (cyan as #00FFFF)\n"
           "  --keep-icc           RGB and gray ICC-based images keep their samples, with\n"
           "                       their profile embedded (PNG iCCP, JPEG APP2)\n"
           "  --upright            an image drawn turned or mirrored (its placement and the\n"
           "                       page's /Rotate, where drawn largest) is saved as the page\n"
           "                       shows it; other angles and skews stay as stored (list's\n"
           "                       orientation), and so do copied JPEGs and -f original's\n"
           "                       stored bytes\n"
           "  --join-tiles         images a page draws edge to edge into one rectangle (a\n"
           "                       scan in strips or tiles: same colour space, depth and\n"
           "                       scale, each drawn once) are saved joined, as\n"
           "                       <name>-page-<NNN>-tiles.<ext>, the pieces left out\n"
           "  -j, --jobs N         threads in all (default: one per processor core it may\n"
           "                       run on); files go largest first, and a file gets the\n"
           "                       threads no other file needs\n"
           "  --max-image-memory SIZE\n"
           "                       the memory the run holds, over all threads: the PDF\n"
           "                       library's and its decoders', and the pictures held whole\n"
           "                       (default 1G; K, M, G, T: powers of 1024). Images, and page\n"
           "                       renders that need more, are written to PNG in bands of\n"
           "                       rows where they can be; a picture that must be held whole\n"
           "                       or decoded whole and needs more is reported as too large\n"
           "                       and left out\n"
           "  --time-limit SECONDS a file whose work takes longer is ended there, reported\n"
           "                       \"left out after N s\" and counted as failed; the run goes\n"
           "                       on with the next file (default: no limit)\n"
           "  -q, --quiet          print nothing but errors\n"
           "  -v, --verbose        also print, under each file, what the PDF library said\n"
           "                       about it (its errors and warnings)\n"
           "  --password-file FILE the password of locked PDF files: FILE's first line; a\n"
           "                       pipe such as <(pass show pdf) works, a folder or a\n"
           "                       device is refused\n"
           "  --password PW        the same, but other users can read it in the process\n"
           "                       list; prefer --password-file or $PDF_PASSWORD\n"
           "  --files-from FILE    also the files (and folders) listed in FILE, one a line;\n"
           "                       - reads the list from standard input; a pipe such as\n"
           "                       <(find ...) works, a folder or a device is refused\n"
           "  -0, --null           the list's names end with a NUL byte, not a newline\n"
           "  --shard K/N          only part K (1 to N) of the inputs: N runs with the same\n"
           "                       inputs and K = 1..N share them out, each file exactly once,\n"
           "                       by a hash of its path as given\n"
           "  --manifest FILE      appends JSON Lines to FILE as the run goes: one record per\n"
           "                       picture (source, page or object, output, width, height,\n"
           "                       format, bytes, SHA-256), one per file that gave none or\n"
           "                       failed, and one when a file is complete\n"
           "  --resume             with --manifest: skips the files the manifest shows\n"
           "                       complete and redoes the others, first removing the\n"
           "                       pictures they had written (only in this run's output\n"
           "                       folder, never through a link, of files of this run, and\n"
           "                       only files whose content is still what the manifest names)\n"
           "         A PDF file that needs a password is tried with the password given (the\n"
           "         options above, else $PDF_PASSWORD). On a terminal, a file the given\n"
           "         password does not open is asked for on the terminal, without echo;\n"
           "         Enter skips it. A file that stays locked is reported as needing a\n"
           "         password; the recovery is not run on it. A file whose attachments\n"
           "         alone are encrypted, or whose owner password is the empty one, opens\n"
           "         without a password, as in other readers.\n"
           "         On a terminal a progress bar shows how far the run is, within the\n"
           "         terminal's width, and steps aside for a password question; on a\n"
           "         terminal too narrow for it, or not on a terminal, one line per file is\n"
           "         printed. A summary closes the run.\n"
           "\n"
           "list     lists the images of PDF files, one row per image: the pages that draw\n"
           "         it (none for an image drawn on no page), its object number (or\n"
           "         \"inline\"), width, height, colour space, components, bits per component,\n"
           "         filters, stored size, the pixels per inch across and down where it is\n"
           "         drawn largest, and whether it has a soft mask or a mask. Pages are\n"
           "         shown as ranges (\"1-176\", \"3,5-7\"). A locked file is opened as\n"
           "         extract opens it. The list stops at the first write that fails (a\n"
           "         reader such as head that has had enough ends it, by SIGPIPE).\n"
           "  --json               one JSON object per image and line (JSON Lines)\n"
           "  --password-file FILE, --password PW\n"
           "                       as for extract\n"
           "\n"
           "recover  runs the recovery over a damaged FILE.pdf and keeps the PDFs it rebuilds\n"
           "         in DIR (created when missing), to be opened with any PDF reader:\n"
           "           <name>-rebuilt-pages.pdf     its page objects under a new page tree\n"
           "           <name>-rebuilt-objects.pdf   its other objects under a new catalog\n"
           "  -o, --output DIR     folder for the rebuilt PDFs\n"
           "  -q, --quiet          print nothing but errors\n"
           "  -v, --verbose        also print what the PDF library said about the file\n"
           "  --password-file FILE, --password PW\n"
           "                       as for extract. A FILE.pdf that needs a password is\n"
           "                       recovered only once a password opens it; the kept PDFs\n"
           "                       are then saved decrypted\n"
           "\n"
           "Ctrl-C (or SIGTERM, SIGHUP) stops a run at once, also in the middle of a page;\n"
           "what was written stays (a picture is never left half-written), and the program\n"
           "then ends by that signal, at the latest a second later. A second Ctrl-C ends\n"
           "it at once.\n"
           "\n"
           "Exit status: 0 all went well; 1 something failed: a file that is no readable\n"
           "PDF (or a folder, a named pipe, a device), a folder holding no PDF file or one\n"
           "that can't be read, a page or image that can't be made or is too large for\n"
           "--max-image-memory, a file that needs a password, a recovery that can't run,\n"
           "a file left out by --time-limit, a write error or a full disk; 2 the command\n"
           "line was wrong. A run stopped by a signal ends by that signal. A picture that\n"
           "can never be made (damaged data, an encoder that refuses it, more than\n"
           "--max-image-memory on its own) is named with its reason at its file's line,\n"
           "and the file still counts as complete for --resume; out of memory, a time\n"
           "limit, a stop or a write error leave the file incomplete, and --resume does\n"
           "it again.\n";
}

// Expects the words without the program's name, so arguments[0] is the command. The whole vector
// is passed on, command included, because getopt skips the first word as it would a program name.
ParsedCommand ArgumentParser::parse(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        return usageError("no subcommand given");
    const std::string &command = arguments[0];
    // Asked before the commands, and whatever follows is ignored: "help extract" shows the same
    // text as "--help".
    if (command == "-h" || command == "--help" || command == "help")
        return action(ParsedCommand::Action::Help);
    if (command == "--version")
        return action(ParsedCommand::Action::Version);
    if (command == "extract")
        return parseExtract(arguments);
    if (command == "recover")
        return parseRecover(arguments);
    if (command == "list")
        return parseList(arguments);
    // An option in the command's place, as in "-q extract", gets a hint about the order. A lone
    // "-" or an empty word is not taken for an option and falls through to the unknown subcommand.
    if (command.size() > 1 && command[0] == '-')
        return usageError("unknown option '" + command + "' (the subcommand comes first)");
    return usageError("unknown subcommand '" + command + "'");
}

} // namespace tt::cli
