#include "cli/ArgumentParser.h"

#include "platform/MemoryBudget.h"

#include <charconv>

namespace tt::cli {

using imaging::OutputFormat;

namespace {

ParsedCommand usageError(std::string message) {
    ParsedCommand parsed;
    parsed.action = ParsedCommand::Action::UsageError;
    parsed.error = std::move(message);
    return parsed;
}

ParsedCommand action(ParsedCommand::Action what) {
    ParsedCommand parsed;
    parsed.action = what;
    return parsed;
}

// Walks the arguments after the subcommand, one option or operand at a time.
class Arguments {
public:
    Arguments(const std::vector<std::string> &arguments) : m_arguments(arguments) {}

    bool next() {
        if (++m_index >= m_arguments.size())
            return false;
        m_current = m_arguments[m_index];
        if (!m_optionsEnded && m_current == "--") {
            m_optionsEnded = true;
            return next();
        }
        return true;
    }
    const std::string &current() const { return m_current; }
    bool isOperand() const { return m_optionsEnded || m_current.size() < 2 || m_current[0] != '-'; }
    // True when the current argument is one of the names, alone or as "--name=value".
    bool is(std::initializer_list<const char *> names) {
        for (const char *name : names) {
            const std::string n(name);
            if (m_current == n || (n.size() > 2 && m_current.rfind(n + "=", 0) == 0)) {
                m_name = n;
                return true;
            }
        }
        return false;
    }
    // The value of the option just matched by is(); false when there is none.
    bool value(std::string &out) {
        if (m_current.size() > m_name.size()) {
            out = m_current.substr(m_name.size() + 1);
            return true;
        }
        if (m_index + 1 >= m_arguments.size())
            return false;
        out = m_arguments[++m_index];
        return true;
    }

private:
    const std::vector<std::string> &m_arguments;
    std::size_t m_index = 0;
    std::string m_current, m_name;
    bool m_optionsEnded = false;
};

// The value of -o: the folder, once. Empty when taken; otherwise what was wrong.
std::string takeOutput(Arguments &args, std::filesystem::path &folder, bool &haveOutput) {
    std::string value;
    if (!args.value(value) || value.empty())
        return "option " + args.current() + " needs a folder";
    if (haveOutput)
        return "the output folder is given twice";
    folder = value;
    haveOutput = true;
    return {};
}

bool wholeNumber(const std::string &text, int lowest, int highest, int &value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() &&
           value >= lowest && value <= highest;
}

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
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    const auto number = [](std::string_view part, int &out) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        return error == std::errc{} && end == part.data() + part.size();
    };
    const std::string_view all(text);
    return number(all.substr(0, slash), index) && number(all.substr(slash + 1), count) &&
           index >= 1 && count >= 1 && index <= count;
}

// --password-file FILE and --password PW, which every command that opens PDFs shares. True when the
// current argument is one of them; error tells what is wrong with its value.
template <class Request>
bool takePasswordOption(Arguments &args, Request &request, std::string &error) {
    std::string value;
    if (args.is({"--password-file"})) {
        if (!args.value(value) || value.empty())
            error = "option --password-file needs a file";
        else
            request.passwords.file = value;
        return true;
    }
    if (args.is({"--password"})) {
        if (!args.value(value))
            error = "option --password needs a password";
        request.passwords.option = value;
        request.passwords.optionGiven = true;
        return true;
    }
    return false;
}

ParsedCommand parseExtract(const std::vector<std::string> &arguments) {
    ParsedCommand parsed = action(ParsedCommand::Action::Extract);
    ExtractRequest &request = parsed.extract;
    bool haveOutput = false, haveFormat = false, haveOnly = false, haveJobs = false;
    Arguments args(arguments);
    while (args.next()) {
        std::string value;
        if (args.isOperand()) {
            request.inputs.emplace_back(args.current());
        } else if (args.is({"-h", "--help"})) {
            return action(ParsedCommand::Action::Help);
        } else if (args.is({"-o", "--output"})) {
            if (std::string error = takeOutput(args, request.outputFolder, haveOutput);
                !error.empty())
                return usageError(error);
        } else if (args.is({"--beside-source"})) {
            request.besideSource = true;
        } else if (args.is({"-f", "--format"})) {
            if (!args.value(value))
                return usageError("option -f needs png, jpeg, bmp, gif or original");
            if (haveFormat)
                return usageError("the format is given twice");
            if (!parseFormat(value, request.format))
                return usageError("-f takes png, jpeg, bmp, gif or original, not '" + value + "'");
            haveFormat = true;
        } else if (args.is({"--only"})) {
            if (!args.value(value))
                return usageError("option --only needs 'pages' or 'images'");
            if (haveOnly)
                return usageError("--only is given twice");
            if (value == "pages")
                request.selection = save::PictureSelection::Pages;
            else if (value == "images")
                request.selection = save::PictureSelection::Images;
            else
                return usageError("--only takes 'pages' or 'images', not '" + value + "'");
            haveOnly = true;
        } else if (args.is({"-j", "--jobs"})) {
            if (!args.value(value))
                return usageError("option -j needs a number of files");
            int jobs = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), jobs);
            if (error != std::errc{} || end != value.data() + value.size() || jobs < 1 ||
                jobs > 256)
                return usageError("-j takes a number from 1 to 256, not '" + value + "'");
            if (haveJobs)
                return usageError("-j is given twice");
            request.jobs = jobs;
            haveJobs = true;
        } else if (args.is({"-q", "--quiet"})) {
            request.quiet = true;
        } else if (args.is({"-v", "--verbose"})) {
            request.verbose = true;
        } else if (args.is({"--pages"})) {
            if (!args.value(value))
                return usageError("option --pages needs pages, such as 1-5,9,12-");
            request.pages = extraction::PageRanges::parse(value);
            if (!request.pages)
                return usageError("--pages takes pages such as 1-5,9,12-, not '" + value + "'");
        } else if (args.is({"--min-size"})) {
            if (!args.value(value))
                return usageError("option --min-size needs WIDTHxHEIGHT, such as 32x32");
            const std::size_t x = value.find('x');
            if (x == std::string::npos ||
                !wholeNumber(value.substr(0, x), 0, 1 << 30, request.minWidth) ||
                !wholeNumber(value.substr(x + 1), 0, 1 << 30, request.minHeight))
                return usageError("--min-size takes WIDTHxHEIGHT in pixels, such as 32x32, not '" +
                                  value + "'");
        } else if (args.is({"--unique"})) {
            request.unique = true;
        } else if (args.is({"--alpha"})) {
            request.alpha = true;
        } else if (args.is({"--dpi"})) {
            int dpi = 0;
            if (!args.value(value) || !wholeNumber(value, 1, 2400, dpi))
                return usageError("--dpi takes a number of pixels per inch from 1 to 2400");
            request.dpi = dpi;
        } else if (args.is({"--max-image-memory"})) {
            std::optional<std::uint64_t> bytes;
            if (!args.value(value))
                value.clear();
            else
                bytes = platform::MemoryBudget::parseSize(value);
            if (!bytes)
                return usageError("--max-image-memory takes a size in bytes, with K, M, G or T "
                                  "for powers of 1024 (such as 512M or 2G), not '" +
                                  value + "'");
            request.maxImageMemory = *bytes;
        } else if (args.is({"--time-limit"})) {
            int seconds = 0;
            if (!args.value(value) || !wholeNumber(value, 1, 1 << 30, seconds))
                return usageError("--time-limit takes a whole number of seconds, at least 1");
            request.timeLimit = seconds;
        } else if (std::string error; takePasswordOption(args, request, error)) {
            if (!error.empty())
                return usageError(error);
        } else if (args.is({"--files-from"})) {
            if (!args.value(value) || value.empty())
                return usageError("option --files-from needs a file (or - for standard input)");
            if (!request.filesFrom.empty())
                return usageError("--files-from is given twice");
            request.filesFrom = value;
        } else if (args.is({"-0", "--null"})) {
            request.nulSeparated = true;
        } else if (args.is({"--manifest"})) {
            if (!args.value(value) || value.empty())
                return usageError("option --manifest needs a file");
            if (!request.manifest.empty())
                return usageError("--manifest is given twice");
            request.manifest = value;
        } else if (args.is({"--resume"})) {
            request.resume = true;
        } else if (args.is({"--shard"})) {
            if (!args.value(value) || !parseShard(value, request.shardIndex, request.shardCount))
                return usageError("--shard takes K/N with 1 <= K <= N, not '" + value + "'");
        } else {
            return usageError("unknown option '" + args.current() + "'");
        }
    }
    if (request.inputs.empty() && request.filesFrom.empty())
        return usageError("no PDF file or folder given");
    if (request.nulSeparated && request.filesFrom.empty())
        return usageError("-0 needs --files-from");
    if (request.resume && request.manifest.empty())
        return usageError("--resume needs --manifest");
    if (haveOutput && request.besideSource)
        return usageError("-o and --beside-source exclude each other");
    if (!haveOutput && !request.besideSource)
        return usageError("no output folder given (-o DIR or --beside-source)");
    return parsed;
}

ParsedCommand parseList(const std::vector<std::string> &arguments) {
    ParsedCommand parsed = action(ParsedCommand::Action::List);
    ListRequest &request = parsed.list;
    Arguments args(arguments);
    while (args.next()) {
        std::string value;
        if (args.isOperand()) {
            request.inputs.emplace_back(args.current());
        } else if (args.is({"-h", "--help"})) {
            return action(ParsedCommand::Action::Help);
        } else if (args.is({"--json"})) {
            request.json = true;
        } else if (std::string error; takePasswordOption(args, request, error)) {
            if (!error.empty())
                return usageError(error);
        } else {
            return usageError("unknown option '" + args.current() + "'");
        }
    }
    if (request.inputs.empty())
        return usageError("no PDF file or folder given");
    return parsed;
}

ParsedCommand parseRecover(const std::vector<std::string> &arguments) {
    ParsedCommand parsed = action(ParsedCommand::Action::Recover);
    RecoverRequest &request = parsed.recover;
    bool haveFile = false, haveOutput = false;
    Arguments args(arguments);
    while (args.next()) {
        std::string value;
        if (args.isOperand()) {
            if (haveFile)
                return usageError("recover takes one PDF file ('" + args.current() + "')");
            request.pdf = args.current();
            haveFile = true;
        } else if (args.is({"-h", "--help"})) {
            return action(ParsedCommand::Action::Help);
        } else if (args.is({"-o", "--output"})) {
            if (std::string error = takeOutput(args, request.outputFolder, haveOutput);
                !error.empty())
                return usageError(error);
        } else if (args.is({"-q", "--quiet"})) {
            request.quiet = true;
        } else if (args.is({"-v", "--verbose"})) {
            request.verbose = true;
        } else if (std::string error; takePasswordOption(args, request, error)) {
            if (!error.empty())
                return usageError(error);
        } else {
            return usageError("unknown option '" + args.current() + "'");
        }
    }
    if (!haveFile)
        return usageError("no PDF file given");
    if (!haveOutput)
        return usageError("no output folder given (-o DIR)");
    return parsed;
}

} // namespace

const char *ArgumentParser::usage() {
    return "Usage: pdf-image-extractor extract [options] PDF-OR-FOLDER...\n"
           "       pdf-image-extractor list [--json] [--password-file FILE | --password PW]\n"
           "                                PDF-OR-FOLDER...\n"
           "       pdf-image-extractor recover FILE.pdf -o DIR\n"
           "       pdf-image-extractor --help | --version\n"
           "       pdf-image-extractor            (no arguments: opens the wizard)\n"
           "       pdf-image-extractor --wizard [FILE.pdf...]   (the wizard with these files)\n"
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
           "                       globals in .jb2g, fax data in .tif), else PNG\n"
           "  --only pages|images  only the page renders, or only the images\n"
           "  --pages LIST         only these pages (such as 1-5,9,12-) and the images drawn\n"
           "                       on them; an image drawn on no page is left out\n"
           "  --min-size WxH       leave out images narrower than W or lower than H pixels\n"
           "  --unique             save identical images (the same decoded pixels) once per\n"
           "                       run, across objects and files; the summary counts the\n"
           "                       repeats left out\n"
           "  --dpi N              page renders at N pixels per inch (default 72)\n"
           "  --alpha              an image's soft mask or mask becomes its transparency\n"
           "                       (PNG: alpha; GIF: transparent where alpha is below half;\n"
           "                       JPEG, BMP: over white), and is not saved on its own\n"
           "  -j, --jobs N         threads in all (default: one per processor core); a file\n"
           "                       gets those no other file needs\n"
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
           "         On a terminal a progress bar shows how far the run is; otherwise one\n"
           "         line per file is printed. A summary closes the run.\n"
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

ParsedCommand ArgumentParser::parse(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        return usageError("no subcommand given");
    const std::string &command = arguments[0];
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
    return usageError("unknown subcommand '" + command + "'");
}

} // namespace tt::cli
