#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/PasswordSources.h"
#include "extraction/PageRanges.h"
#include "imaging/OutputFormat.h"
#include "platform/MemoryBudget.h"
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
    // Threads in all, for files at once and for the pages and images of one file; 0 means
    // one per processor core.
    int jobs = 0;
    bool quiet = false;
    // Shows what the PDF library said about each file.
    bool verbose = false;
    // --password-file, --password: the password of locked files.
    PasswordSources passwords;
    // --pages, --min-size WxH, --unique, --dpi N.
    std::optional<extraction::PageRanges> pages;
    int minWidth = 0;
    int minHeight = 0;
    bool unique = false;
    double dpi = 72;
    // --alpha: masks become the transparency of their images.
    bool alpha = false;
    // --colour plain: the PDF library's formula instead of the ICC profiles.
    extraction::ColourMode colour = extraction::ColourMode::Managed;
    // --keep-icc: RGB and gray ICC-based images keep their samples, their profile embedded.
    bool keepIcc = false;
    // --upright: images turned and mirrored as their pages show them.
    bool upright = false;
    // --join-tiles: the strips and tiles of a page's picture saved joined.
    bool joinTiles = false;
    // --max-image-memory: what the pictures held whole may take together.
    std::uint64_t maxImageMemory = platform::MemoryBudget::kDefaultBytes;
    // --time-limit: seconds one file's work may take; 0 for no limit.
    int timeLimit = 0;
    // --files-from: a list of further inputs, one a line ("-": standard input); with -0 they
    // are separated by NUL bytes instead.
    std::filesystem::path filesFrom;
    bool nulSeparated = false;
    // --manifest: JSON Lines describing every picture and file, written as the run goes.
    std::filesystem::path manifest;
    // --resume: files the manifest shows complete are skipped, cut ones redone.
    bool resume = false;
    // --shard K/N: only the inputs whose path hash falls into part K (from 1) of N.
    int shardIndex = 0;
    int shardCount = 0;
};

// What the list subcommand was asked to do.
struct ListRequest {
    std::vector<std::filesystem::path> inputs;
    // JSON Lines instead of the table.
    bool json = false;
    // --password-file only.
    PasswordSources passwords;
};

// What the recover subcommand was asked to do.
struct RecoverRequest {
    std::filesystem::path pdf;
    std::filesystem::path outputFolder;
    bool quiet = false;
    bool verbose = false;
    // The password of a locked file, as for extract.
    PasswordSources passwords;
};

// The command line taken apart. Exactly one of the outcomes is set.
struct ParsedCommand {
    enum class Action { Extract, Recover, List, Help, Version, UsageError };
    Action action = Action::UsageError;
    ExtractRequest extract;
    ListRequest list;
    RecoverRequest recover;
    // A PDF is read from standard input ("-" among the files, which the request names as
    // kStandardInput): it must be made a file that can be opened by name before the job runs.
    bool pdfOnStandardInput = false;
    std::string error; // for UsageError: what was wrong, one line
};

// Parses "extract [options] PDF-OR-FOLDER...", "list [options] PDF-OR-FOLDER...",
// "recover [options] FILE.pdf -o DIR", "--help" and "--version": the subcommand first, then
// its own options and operands in any order, with getopt's conventions (bundled short
// options, values attached or the next word, "--name=value", "--" ending the options). An
// option given twice counts once, with the last value given.
class ArgumentParser {
public:
    // How a PDF on standard input is named to the jobs, in messages and in the manifest.
    static constexpr const char *kStandardInput = "/dev/stdin";

    // Not reentrant: getopt's scan state is the process's.
    static ParsedCommand parse(const std::vector<std::string> &arguments);
    static const char *usage();
};

} // namespace tt::cli
