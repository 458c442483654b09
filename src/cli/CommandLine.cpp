#include "cli/CommandLine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/ArgumentParser.h"
#include "cli/ExtractJob.h"
#include "cli/ListJob.h"
#include "cli/Manifest.h"
#include "cli/PrintableText.h"
#include "cli/RecoverJob.h"
#include "cli/StandardInputPdf.h"
#include "cli/StopSignals.h"
#include "platform/MemoryBudget.h"
#include "platform/ProductInfo.h"
#include "platform/RunControl.h"

namespace tt::cli {

namespace {

JobOutcome runJob(const ParsedCommand &command, const platform::RunControl &control) {
    if (command.pdfOnStandardInput) {
        const std::uint64_t bound = command.action == ParsedCommand::Action::Extract
                                        ? command.extract.maxImageMemory
                                        : platform::MemoryBudget::kDefaultBytes;
        if (const platform::Result<void> made = StandardInputPdf::make(control, bound); !made) {
            if (control.stop_requested())
                return JobOutcome{.stopped = true};
            std::fprintf(stderr, "pdf-image-extractor: %s\n",
                         printable(made.error().message).c_str());
            return JobOutcome::refusal();
        }
    }
    if (command.action == ParsedCommand::Action::Extract)
        return ExtractJob(command.extract).run(control);
    if (command.action == ParsedCommand::Action::List)
        return ListJob(command.list).run(control);
    return RecoverJob(command.recover).run(control);
}

// A standard descriptor that the caller closed would be taken by the next file or pipe opened,
// and what is printed or read there would go to it: /dev/null holds its place.
void holdStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            if (const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
                null >= 0 && null != fd)
                ::close(null);
}

} // namespace

int runCommandLine(int argc, char **argv) {
    holdStandardDescriptors();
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
        std::fprintf(stderr, "pdf-image-extractor: %s\nTry 'pdf-image-extractor --help'.\n",
                     printable(command.error).c_str());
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
