#pragma once

namespace tt::cli {

// Exit codes of the command line.
enum ExitCode : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// What a job of the command line came to, in the terms its exit status is decided by: each
// field set is a reason to end with ExitFailed. Each job says what happened; exitStatus alone
// says what that means.
struct JobOutcome {
    // The job ended before its work, for a reason it said: a list, a password file or a
    // manifest that can't be read, an output folder that can't be used, a file that gives
    // nothing to recover.
    bool refused = false;
    // An input named is no use: a folder that holds no PDF file or can't be read.
    bool inputProblems = false;
    // No PDF file to work on at all (a shard may hold none: that is no failure).
    bool noFiles = false;
    // The work failed in part: a file failed or its work was cut (extract), a file could not
    // be read (list), no rebuilt PDF was kept (recover).
    bool workFailed = false;
    // A stop was requested before the work was done.
    bool stopped = false;
    // A record could not be written to the manifest.
    bool manifestFailed = false;
    // The reader of standard output went away (list | head): the process ends as the peers
    // do then, by SIGPIPE.
    bool outputClosed = false;

    static JobOutcome refusal() { return JobOutcome{.refused = true}; }
};

// The exit status of a run that came to outcome.
int exitStatus(const JobOutcome &outcome);

} // namespace tt::cli
