#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/ArgumentParser.h"
#include "cli/ExitStatus.h"
#include "cli/FileMessages.h"
#include "platform/Password.h"
#include "platform/Result.h"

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
    // Runs the recovery under control: a stop requested on it ends the scan or a rebuild. The
    // work is done when at least one rebuilt PDF was kept.
    JobOutcome run(const platform::RunControl &control);

private:
    // The phases of run, in their order.
    // The output folder (made when missing) can be written to and the source is a file.
    platform::Result<void> checkPlaces() const;
    // The password that opens the source: the one given, or, when the source is locked and
    // that one does not open it, one asked for; an error when none opens it.
    platform::Result<std::optional<platform::Password>>
    unlock(const platform::RunControl &control) const;
    // The scan and both rebuilds: how many rebuilt PDFs were kept, or why none could be made.
    platform::Result<int> rebuild(const std::string &password,
                                  const platform::RunControl &control) const;
    // With --verbose, what the library said.
    void showMessages(const FileMessages::Collector &messages) const;

    // Says what kept the job from its work, and the outcome of that.
    JobOutcome refuse(const std::string &why) const;

    RecoverRequest m_request;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace tt::cli
