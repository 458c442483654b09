#pragma once

namespace tt::cli {

// Exit codes of the command line.
enum ExitCode : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Parses the arguments, runs the job they describe and maps its outcome to an exit code.
int runCommandLine(int argc, char **argv);

} // namespace tt::cli
