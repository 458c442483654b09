#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/Subprocess.h"

namespace tt::test {

// How a child ended, and what it wrote on its standard output and error.
struct ProgramRun : ProcessEnd {
    std::string out, err;
};

// How a child of ProgramRunner is started.
struct RunOptions {
    // "NAME=value" entries set in the child's environment; "NAME" alone removes it.
    std::vector<std::string> environment;
    // The folder the child starts in; empty: the test's own.
    std::filesystem::path cwd;
    // What the child reads on its standard input (from "stdin.txt" in the folder, or
    // /dev/null when empty); none: the test's own standard input.
    std::optional<std::string> input;
    // The child's standard output, when given, instead of "stdout.txt" (for a pipe).
    int outFd = -1;
    // The user the child runs as (root only; -1 keeps ours).
    uid_t uid = static_cast<uid_t>(-1);
};

// The command line's executable run as a child of a test, as a user's shell runs it (and the
// peer tools, through the shell): its standard output and error go to "stdout.txt" and
// "stderr.txt" in the test's folder and are read back when it ends. Every wait has a ceiling
// that only a hang crosses: a child still running then is killed and the test fails.
class ProgramRunner {
public:
    using Options = RunOptions;
    static constexpr std::chrono::seconds kCeiling{120};

    explicit ProgramRunner(std::filesystem::path folder);

    // The executable's path.
    static std::string executable();
    // text as one word of the shell.
    static std::string quoted(const std::string &text);

    // The executable started with arguments, for a test that signals it or waits on its own.
    Subprocess start(const std::vector<std::string> &arguments, const Options &options = {}) const;
    // The executable run to its end.
    ProgramRun run(const std::vector<std::string> &arguments, const Options &options = {},
                   std::chrono::milliseconds ceiling = kCeiling) const;
    // A command line of the shell, with no terminal to ask on (its standard input is
    // /dev/null): a peer tool, or the executable (quoted(executable())) behind limits that the
    // line sets first.
    ProgramRun shell(const std::string &commandLine, const Options &options = {},
                     std::chrono::milliseconds ceiling = kCeiling) const;
    // extract of one PDF into out, with options as the shell splits them ("-f png --dpi 300").
    ProgramRun extractTo(const std::filesystem::path &pdf, const std::string &options,
                         const std::filesystem::path &out) const;

    // Any program, by its argv (the program's path first), run to its end.
    ProgramRun runCommand(std::vector<std::string> argv, const Options &options = {},
                          std::chrono::milliseconds ceiling = kCeiling) const;

    // What the last child wrote so far.
    std::string out() const;
    std::string err() const;

private:
    Subprocess startArgv(std::vector<std::string> argv, const Options &options) const;
    ProgramRun finish(const ProcessEnd &end) const;

    std::filesystem::path m_folder;
};

// The lines of text, without their line ends.
std::vector<std::string> linesOf(const std::string &text);

// A PDF of `pages` pages, side points square, each with a square of a colour of its own (shade
// its blue) and the same 5x4 RGB image drawn on it, written to path (its folder made first).
std::filesystem::path writeDrawnPdf(const std::filesystem::path &path, int pages, int shade,
                                    int side);

} // namespace tt::test
