#pragma once

#include "cli/ExitStatus.h"

namespace tt::cli {

// Parses the arguments, runs the job they describe and maps its outcome to an exit code.
int runCommandLine(int argc, char **argv);

} // namespace tt::cli
