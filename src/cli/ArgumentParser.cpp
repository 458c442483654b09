#include "cli/ArgumentParser.h"

namespace tt::cli {

namespace {

ParsedCommand usageError(std::string message) {
    ParsedCommand parsed;
    parsed.action = ParsedCommand::Action::UsageError;
    parsed.error = std::move(message);
    return parsed;
}

} // namespace

const char *ArgumentParser::usage() {
    return "Usage: pdf-image-extractor extract FILE.pdf -o DIR [--only pages|images]\n"
           "       pdf-image-extractor --help | --version\n"
           "       pdf-image-extractor            (no arguments: opens the wizard)\n"
           "\n"
           "extract  renders every page of FILE.pdf and decodes every image in it, and keeps\n"
           "         them as files in DIR (created when missing):\n"
           "           <name>-page-<NNN>.png        one per page\n"
           "           <name>-image-<NNNN>.png      one per image object (.pam for more than\n"
           "                                        four colour components)\n"
           "         An existing file is never overwritten; a numeric suffix is added.\n"
           "  -o, --output DIR     folder for the pictures\n"
           "  --only pages|images  only the page renders, or only the images\n"
           "\n"
           "Exit status: 0 all went well; 1 the PDF could not be opened or a picture could\n"
           "not be written; 2 the command line was wrong.\n";
}

ParsedCommand ArgumentParser::parse(const std::vector<std::string> &arguments) {
    if (arguments.empty())
        return usageError("no subcommand given");
    const std::string &command = arguments[0];
    if (command == "-h" || command == "--help" || command == "help") {
        ParsedCommand parsed;
        parsed.action = ParsedCommand::Action::Help;
        return parsed;
    }
    if (command == "--version") {
        ParsedCommand parsed;
        parsed.action = ParsedCommand::Action::Version;
        return parsed;
    }
    if (command != "extract")
        return usageError("unknown subcommand '" + command + "'");

    ParsedCommand parsed;
    parsed.action = ParsedCommand::Action::Extract;
    ExtractRequest &request = parsed.extract;
    bool haveFile = false, haveOutput = false, haveOnly = false, optionsEnded = false;

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // Splits "--name=value", or takes the value from the next argument.
        auto value = [&](const std::string &name, std::string &out) -> bool {
            if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
                argument[name.size()] == '=') {
                out = argument.substr(name.size() + 1);
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        auto is = [&](const char *name) {
            const std::string n(name);
            return argument == n || argument.rfind(n + "=", 0) == 0;
        };

        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            ParsedCommand help;
            help.action = ParsedCommand::Action::Help;
            return help;
        } else if (!optionsEnded && (is("-o") || is("--output"))) {
            std::string folder;
            if (!value(argument.rfind("--output", 0) == 0 ? "--output" : "-o", folder) ||
                folder.empty())
                return usageError("option " + argument + " needs a folder");
            if (haveOutput)
                return usageError("the output folder is given twice");
            request.outputFolder = folder;
            haveOutput = true;
        } else if (!optionsEnded && is("--only")) {
            std::string what;
            if (!value("--only", what))
                return usageError("option --only needs 'pages' or 'images'");
            if (haveOnly)
                return usageError("--only is given twice");
            if (what == "pages")
                request.images = false;
            else if (what == "images")
                request.pages = false;
            else
                return usageError("--only takes 'pages' or 'images', not '" + what + "'");
            haveOnly = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option '" + argument + "'");
        } else {
            if (haveFile)
                return usageError("only one PDF file can be given ('" + argument + "')");
            request.pdf = argument;
            haveFile = true;
        }
    }
    if (!haveFile)
        return usageError("no PDF file given");
    if (!haveOutput)
        return usageError("no output folder given (-o DIR)");
    return parsed;
}

} // namespace tt::cli
