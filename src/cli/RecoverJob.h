#pragma once

#include <cstdio>

#include "cli/ArgumentParser.h"

namespace tt::cli {

// The recover subcommand: the raw scan of a damaged PDF and both rebuilds, kept as PDF files
// in the output folder for the user to open elsewhere, each with the number of pages and
// images an extraction pass finds in it.
class RecoverJob {
public:
    explicit RecoverJob(RecoverRequest request, std::FILE *out = stdout, std::FILE *err = stderr);
    // True when at least one rebuilt PDF was kept.
    bool run();

private:
    RecoverRequest m_request;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace tt::cli
