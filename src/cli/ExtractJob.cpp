#include "cli/ExtractJob.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "cli/ConsoleReport.h"
#include "cli/FileMessages.h"
#include "cli/PrintableText.h"
#include "platform/SystemError.h"
#include "cli/TerminalPasswords.h"
#include "filelist/FolderSearch.h"
#include "platform/RunControl.h"
#include "platform/ScratchFolder.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"

namespace fs = std::filesystem;

namespace tt::cli {

ExtractJob::ExtractJob(ExtractRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

ExtractJob::Inputs ExtractJob::collectPdfs(const std::vector<fs::path> &inputs,
                                           const platform::RunControl &control) {
    Inputs collected;
    std::set<std::string> seen;
    const auto add = [&](const fs::path &path) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(path, ec);
        if (ec)
            key = path.lexically_normal();
        if (seen.insert(key.string()).second)
            collected.pdfs.push_back(path);
    };
    filelist::FolderSearch search(control.running_word());
    std::size_t unreadableSeen = 0;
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
        const auto &unreadable = search.unreadableFolders();
        for (; unreadableSeen < unreadable.size(); ++unreadableSeen)
            collected.problems.push_back(
                "The folder \"" + unreadable[unreadableSeen].path + "\" cannot be read: " +
                platform::systemErrorText(unreadable[unreadableSeen].error) + ".");
        if (found.empty() && !control.stop_requested())
            collected.problems.push_back("The folder \"" + input.string() +
                                         "\" holds no PDF file.");
    }
    return collected;
}

ExtractOutcome ExtractJob::run(const platform::RunControl &control) {
    ExtractOutcome outcome;
    // What killed runs left behind goes first.
    platform::ScratchFolder::removeLeftovers();
    const Inputs inputs = collectPdfs(m_request.inputs, control);
    save::SaveJob job;
    job.pdfs = inputs.pdfs;
    job.besideSource = m_request.besideSource;
    job.format = m_request.format;
    job.selection = m_request.selection;
    job.pages = m_request.pages;
    job.minWidth = m_request.minWidth;
    job.minHeight = m_request.minHeight;
    job.unique = m_request.unique;
    job.dpi = m_request.dpi;
    job.alpha = m_request.alpha;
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
    // Problems of the inputs come first: they are errors whatever the files give.
    for (const std::string &problem : inputs.problems)
        std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(problem).c_str());
    if (control.stop_requested()) {
        // Interrupted during the folder walk: nothing was written.
        outcome.result.status = save::SaveResult::Status::Stopped;
        report.summarise(outcome.result);
        outcome.allWell = false;
        return outcome;
    }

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

    save::EnginePictureSource engine;
    FileMessages source(engine);
    report.setMessages(&source, m_request.verbose);
    outcome.result = save::SaveRun(std::move(job), source, control).run(&report);
    report.summarise(outcome.result);
    outcome.allWell = inputs.problems.empty() && !inputs.pdfs.empty() &&
                      outcome.result.status == save::SaveResult::Status::Completed &&
                      outcome.result.withStatus(save::FileOutcome::Status::Failed).empty();
    return outcome;
}

} // namespace tt::cli
