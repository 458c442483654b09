#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/OutputFormat.h"
#include "save/SaveJob.h"

namespace tt::cli {

// What the extract subcommand was asked to do.
struct ExtractRequest {
    // PDF files and folders, in the order given; folders are searched for PDF files.
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path outputFolder;
    bool besideSource = false;
    imaging::OutputFormat format = imaging::OutputFormat::Png;
    save::PictureSelection selection = save::PictureSelection::Both;
    // Files worked on at once; 0 means one per processor core.
    int jobs = 0;
    bool quiet = false;
    // Shows what the PDF library said about each file.
    bool verbose = false;
    // The password of locked files: the first line of this file, when given.
    std::filesystem::path passwordFile;
    // --password: accepted, but other users see it in the process list.
    std::string password;
    bool passwordOnCommandLine = false;
};

// What the recover subcommand was asked to do.
struct RecoverRequest {
    std::filesystem::path pdf;
    std::filesystem::path outputFolder;
    bool quiet = false;
    bool verbose = false;
    // The password of a locked file, as for extract.
    std::filesystem::path passwordFile;
    std::string password;
    bool passwordOnCommandLine = false;
};

// The command line taken apart. Exactly one of the outcomes is set.
struct ParsedCommand {
    enum class Action { Extract, Recover, Help, Version, UsageError };
    Action action = Action::UsageError;
    ExtractRequest extract;
    RecoverRequest recover;
    std::string error; // for UsageError: what was wrong, one line
};

// Parses "extract [options] PDF-OR-FOLDER...", "recover FILE.pdf -o DIR", "--help" and
// "--version". Options may come in any order; "--opt=value" and "--opt value" are both
// understood, and "--" ends the options.
class ArgumentParser {
public:
    static ParsedCommand parse(const std::vector<std::string> &arguments);
    static const char *usage();
};

} // namespace tt::cli
