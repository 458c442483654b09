#include "cli/CommandLine.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ArgumentParser.h"
#include "cli/ExtractJob.h"
#include "cli/ListJob.h"
#include "cli/Manifest.h"
#include "cli/RecoverJob.h"
#include "cli/StopSignals.h"
#include "platform/ProductInfo.h"
#include "platform/RunControl.h"

namespace tt::cli {

namespace {

JobOutcome runJob(const ParsedCommand &command, const platform::RunControl &control) {
    if (command.action == ParsedCommand::Action::Extract)
        return ExtractJob(command.extract).run(control);
    if (command.action == ParsedCommand::Action::List)
        return ListJob(command.list).run(control);
    return RecoverJob(command.recover).run(control);
}

} // namespace

int runCommandLine(int argc, char **argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommand command = ArgumentParser::parse(arguments);
    switch (command.action) {
    case ParsedCommand::Action::Help:
        std::fputs(ArgumentParser::usage(), stdout);
        return ExitOk;
    case ParsedCommand::Action::Version:
        std::puts(platform::kApplicationTitle);
        return ExitOk;
    case ParsedCommand::Action::UsageError:
        std::fprintf(stderr, "pdf-image-extractor: %s\n\n%s", command.error.c_str(),
                     ArgumentParser::usage());
        return ExitUsage;
    case ParsedCommand::Action::Extract:
    case ParsedCommand::Action::Recover:
    case ParsedCommand::Action::List:
        break;
    }
    JobOutcome outcome;
    {
        platform::RunControl control;
        const StopSignals signals([&control] { control.request_stop(); },
                                  [] { Manifest::holdAll(); });
        outcome = runJob(command, control);
    }
    // Stopped by a signal: end by it, so that a shell loop around us stops as well.
    StopSignals::endBySignalIfReceived();
    if (outcome.outputClosed) {
        // SIGPIPE is ignored while a run goes on, so that a write to a closed pipe can be
        // told apart; the end is the one a pipeline expects of every tool in it.
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    return exitStatus(outcome);
}

} // namespace tt::cli
