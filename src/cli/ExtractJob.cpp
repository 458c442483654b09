#include "cli/ExtractJob.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "cli/ConsoleReport.h"
#include "cli/TerminalPasswords.h"
#include "filelist/FolderSearch.h"
#include "platform/RunState.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"

namespace fs = std::filesystem;

namespace tt::cli {

ExtractJob::ExtractJob(ExtractRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

std::vector<fs::path> ExtractJob::collectPdfs(const std::vector<fs::path> &inputs) {
    std::vector<fs::path> pdfs;
    std::set<std::string> seen;
    const auto add = [&](const fs::path &path) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(path, ec);
        if (ec)
            key = path.lexically_normal();
        if (seen.insert(key.string()).second)
            pdfs.push_back(path);
    };
    filelist::FolderSearch search(platform::runState().runningFlag);
    for (const fs::path &input : inputs) {
        std::error_code ec;
        // A folder named by the user is searched even when it is reached through a link; the
        // walk itself never follows one.
        if (!fs::is_directory(input, ec)) {
            // Missing or unreadable inputs go on to the run, which reports each one.
            add(input);
            continue;
        }
        std::vector<std::string> found;
        search.search_folder(input, "pdf", found);
        for (const std::string &path : found)
            add(path);
    }
    return pdfs;
}

ExtractOutcome ExtractJob::run() {
    ExtractOutcome outcome;
    platform::RunState &state = platform::runState();
    state.runningFlag = 1;
    save::SaveJob job;
    job.pdfs = collectPdfs(m_request.inputs);
    job.besideSource = m_request.besideSource;
    job.format = m_request.format;
    job.selection = m_request.selection;
    const unsigned cores = std::thread::hardware_concurrency();
    job.workers = m_request.jobs > 0 ? m_request.jobs : static_cast<int>(cores ? cores : 1);
    if (!m_request.besideSource) {
        job.destination = m_request.outputFolder;
        // A batch tool makes its output folder; SaveRun reports one that still can't be used.
        std::error_code ec;
        fs::create_directories(job.destination, ec);
    }

    ConsoleReport report(ConsoleReport::modeFor(m_request.quiet, m_err),
                         m_request.besideSource ? fs::path() : job.destination, m_out, m_err);
    if (state.runningFlag.load() == 0) {
        // Interrupted during the folder walk: nothing was written.
        outcome.result.status = save::SaveResult::Status::Stopped;
        report.summarise(outcome.result);
        outcome.allWell = false;
        return outcome;
    }
    if (job.pdfs.empty() && !m_request.quiet)
        std::fprintf(m_err, "pdf-image-extractor: no PDF file found\n");

    // The password given for locked files; a file on the command line beats the variable.
    std::optional<platform::Password> given;
    if (!m_request.passwordFile.empty()) {
        std::string error;
        given = TerminalPasswords::readPasswordFile(m_request.passwordFile, error);
        if (!given) {
            std::fprintf(m_err, "pdf-image-extractor: %s\n", error.c_str());
            outcome.allWell = false;
            return outcome;
        }
    } else if (m_request.passwordOnCommandLine) {
        std::fprintf(m_err, "pdf-image-extractor: warning: a password given with --password "
                            "can be read by other users in the process list; use "
                            "--password-file or PDF_PASSWORD\n");
        given = platform::Password(m_request.password);
    } else if (const char *variable = std::getenv("PDF_PASSWORD"); variable && *variable) {
        given = platform::Password(variable);
    }
    // Questions only when someone is there to answer them.
    const bool ask = !m_request.quiet && ::isatty(STDIN_FILENO) && m_err == stderr &&
                     ::isatty(STDERR_FILENO) && TerminalPasswords::terminalAvailable();
    TerminalPasswords passwords(std::move(given), ask);
    job.passwordProvider = passwords.provider();

    save::EnginePictureSource source;
    outcome.result = save::SaveRun(std::move(job), source, state.runningFlag).run(&report);
    report.summarise(outcome.result);
    outcome.allWell = outcome.result.status == save::SaveResult::Status::Completed &&
                      outcome.result.withStatus(save::FileOutcome::Status::Failed).empty();
    return outcome;
}

} // namespace tt::cli
