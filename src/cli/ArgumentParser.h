#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tt::cli {

// What the extract subcommand was asked to do.
struct ExtractRequest {
    std::filesystem::path pdf;
    std::filesystem::path outputFolder;
    bool pages = true;
    bool images = true;
};

// The command line taken apart. Exactly one of the outcomes is set.
struct ParsedCommand {
    enum class Action { Extract, Help, Version, UsageError };
    Action action = Action::UsageError;
    ExtractRequest extract;
    std::string error; // for UsageError: what was wrong, one line
};

// Parses "extract FILE.pdf -o DIR [--only pages|images]", "--help" and "--version".
// Options may come in any order; "--opt=value" and "--opt value" are both understood.
class ArgumentParser {
public:
    static ParsedCommand parse(const std::vector<std::string> &arguments);
    static const char *usage();
};

} // namespace tt::cli
