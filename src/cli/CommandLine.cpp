#include "cli/CommandLine.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ArgumentParser.h"
#include "cli/ExtractJob.h"
#include "cli/RecoverJob.h"
#include "platform/RunState.h"

namespace tt::cli {

namespace {

// Ctrl-C asks the run to stop at its next page or object, so no half-written file stays;
// a second Ctrl-C ends the process at once.
void stopOnInterrupt(int) {
    platform::runState().runningFlag.store(0);
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = stopOnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
        std::puts("TolvenTools PDF Image Extractor v2.0");
        return ExitOk;
    case ParsedCommand::Action::UsageError:
        std::fprintf(stderr, "pdf-image-extractor: %s\n\n%s", command.error.c_str(),
                     ArgumentParser::usage());
        return ExitUsage;
    case ParsedCommand::Action::Extract:
        installInterruptHandler();
        return ExtractJob(command.extract).run().allWell ? ExitOk : ExitFailed;
    case ParsedCommand::Action::Recover:
        installInterruptHandler();
        return RecoverJob(command.recover).run() ? ExitOk : ExitFailed;
    }
    return ExitUsage;
}

} // namespace tt::cli
