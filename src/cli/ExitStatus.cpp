/*
 * Folds a job's failure flags into one exit code: any set gives ExitFailed; outputClosed is not
 * consulted.
 */
#include "cli/ExitStatus.h"

namespace tt::cli {

int exitStatus(const JobOutcome &outcome) {
    const bool failed = outcome.refused || outcome.inputProblems || outcome.noFiles ||
                        outcome.workFailed || outcome.stopped || outcome.manifestFailed;
    return failed ? ExitFailed : ExitOk;
}

} // namespace tt::cli
