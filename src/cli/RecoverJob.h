#pragma once

#include <cstdio>

#include "cli/ArgumentParser.h"

namespace tt::platform {
class RunControl;
}

namespace tt::cli {

// The recover subcommand: the raw scan of a damaged PDF and both rebuilds, kept as PDF files
// in the output folder for the user to open elsewhere, each with the number of pages and
// images an extraction pass finds in it.
class RecoverJob {
public:
    explicit RecoverJob(RecoverRequest request, std::FILE *out = stdout, std::FILE *err = stderr);
    // True when at least one rebuilt PDF was kept.
    // Runs the recovery under control: a stop requested on it ends the scan or a rebuild.
    bool run(const platform::RunControl &control);

private:
    RecoverRequest m_request;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace tt::cli
