#include "cli/CommandLine.h"

#include <cstdio>

namespace tt::cli {

int runCommandLine(int, char **) {
    std::fprintf(stderr, "pdf-image-extractor: no subcommand is built yet\n");
    return ExitUsage;
}

} // namespace tt::cli
