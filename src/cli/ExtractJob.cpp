#include "cli/ExtractJob.h"

#include <algorithm>
#include <cstdint>
#include <malloc.h>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "cli/ConsoleReport.h"
#include "cli/FileMessages.h"
#include "cli/Manifest.h"
#include "cli/ManifestReport.h"
#include "cli/PrintableText.h"
#include "cli/StopSignals.h"
#include "cli/TerminalPasswords.h"
#include "extraction/ImageColour.h"
#include "filelist/FolderSearch.h"
#include "platform/NamedInput.h"
#include "platform/ProcessorCores.h"
#include "platform/RunControl.h"
#include "platform/ScratchFolder.h"
#include "platform/SystemError.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"

namespace fs = std::filesystem;

namespace tt::cli {

ExtractJob::ExtractJob(ExtractRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

// Duplicates are found by a resolved key, but the path is kept as it was first spelled. "a.pdf"
// and "./a.pdf" therefore give one entry, "a.pdf", and a file named directly and found again in a
// folder is saved once. The order of the inputs is preserved.
ExtractJob::Inputs ExtractJob::collectPdfs(const std::vector<fs::path> &inputs,
                                           const platform::RunControl &control) {
    Inputs collected;
    std::set<std::string> seen;
    const auto add = [&](const fs::path &path) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(path, ec);
        // When the path cannot be resolved, a purely textual clean-up serves as the key, so the
        // input still reaches the run and is reported there.
        if (ec)
            key = path.lexically_normal();
        if (seen.insert(key.string()).second)
            collected.pdfs.push_back(path);
    };
    // One search serves all folders, and its list of unreadable folders is read on from
    // unreadableSeen. Were that counter reset for each input, folders already reported would be
    // reported again.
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
        // A walk cut short by a stop may have found nothing yet, which says nothing about the
        // folder, so the complaint is held back then.
        if (found.empty() && !control.stop_requested())
            collected.problems.push_back("The folder \"" + input.string() +
                                         "\" holds no PDF file.");
    }
    return collected;
}

platform::Result<std::vector<fs::path>>
ExtractJob::readList(const fs::path &list, bool nulSeparated, const platform::RunControl &control) {
    platform::NamedInput::Limits limits;
    limits.maxBytes = kListBytes;
    platform::Result<std::string> read =
        platform::NamedInput::read(list, "the list", control, limits);
    if (!read)
        return read.error();
    const std::string &text = read.value();
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<fs::path> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            entries.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// count must be above 0, as it divides the hash, and index runs from 1 to count. With 4 parts, a
// remainder of 2 belongs to part 3. Each path has one remainder, so the parts neither overlap nor
// leave a path out, provided every run is given the same spelling: "a.pdf" and "./a.pdf" are
// hashed as different paths.
bool ExtractJob::inShard(const fs::path &path, int index, int count) {
    // FNV-1a: small, and the same everywhere, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : path.native()) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
        // change the upper bits, giving other parts on other machines. The multiplication wraps at
        // 64 bits, as the hash intends.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<int>(hash % static_cast<std::uint64_t>(count)) == index - 1;
}

JobOutcome ExtractJob::run(const platform::RunControl &control) {
    tuneAllocator();
    // What killed runs left behind goes first.
    platform::ScratchFolder::removeLeftovers();
    const platform::Result<Inputs> inputs = gatherInputs(control);
    if (!inputs)
        return refuse(printable(inputs.error().message));
    std::vector<fs::path> pdfs = inputs.value().pdfs;
    Manifest manifest;
    const platform::Result<std::size_t> skippedComplete = resumeManifest(manifest, pdfs);
    if (!skippedComplete)
        return refuse(printable(skippedComplete.error().message));
    return saveFiles(saveJobFor(std::move(pdfs)), inputs.value(), skippedComplete.value(), manifest,
                     control);
}

void ExtractJob::tuneAllocator() {
    // Page renders and decoded images of megabytes each are made and freed by the hundred.
    // Left to its defaults, the allocator maps each one afresh and gives it back at once, and
    // the kernel zeroes every page of it again: a fifth of a page run's time, more with
    // threads. Kept in the heap, the memory is reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

platform::Result<ExtractJob::Inputs>
ExtractJob::gatherInputs(const platform::RunControl &control) const {
    std::vector<fs::path> named = m_request.inputs;
    if (!m_request.filesFrom.empty()) {
        platform::Result<std::vector<fs::path>> listed =
            readList(m_request.filesFrom, m_request.nulSeparated, control);
        if (!listed)
            return listed.error();
        named.insert(named.end(), listed.value().begin(), listed.value().end());
        if (named.empty())
            return platform::Error{"The list \"" + m_request.filesFrom.string() +
                                   "\" names no file."};
    }
    Inputs inputs = collectPdfs(named, control);
    if (m_request.shardCount > 0)
        std::erase_if(inputs.pdfs, [&](const fs::path &pdf) {
            return !inShard(pdf, m_request.shardIndex, m_request.shardCount);
        });
    return inputs;
}

platform::Result<std::size_t> ExtractJob::resumeManifest(Manifest &manifest,
                                                         std::vector<fs::path> &pdfs) const {
    if (m_request.manifest.empty())
        return std::size_t{0};
    // With --resume, what the manifest shows complete is skipped and what a killed run wrote
    // for the other files goes before they are done again.
    std::size_t skippedComplete = 0;
    if (m_request.resume) {
        const platform::Result<Manifest::Earlier> readBack = Manifest::read(m_request.manifest);
        if (!readBack)
            return readBack.error();
        const Manifest::Earlier &earlier = readBack.value();
        std::set<std::string> sources;
        for (const fs::path &pdf : pdfs)
            sources.insert(Manifest::pathKey(pdf));
        const Manifest::Removal removal = Manifest::removeUnfinished(
            earlier, sources,
            m_request.besideSource ? fs::path() : fs::path(m_request.outputFolder));
        if (!m_request.quiet)
            for (const std::string &left : removal.leftAlone)
                std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(left).c_str());
        // The records of files that are not this run's stay for the run that has them.
        std::set<std::string> kept = earlier.completeSources;
        kept.insert(removal.notGiven.begin(), removal.notGiven.end());
        if (platform::Result<void> rewritten = Manifest::keepOnly(m_request.manifest, kept);
            !rewritten)
            return rewritten.error();
        skippedComplete = std::erase_if(pdfs, [&](const fs::path &pdf) {
            return earlier.completeSources.contains(Manifest::pathKey(pdf));
        });
    }
    if (platform::Result<void> opened = manifest.open(m_request.manifest); !opened)
        return opened.error();
    return skippedComplete;
}

save::SaveJob ExtractJob::saveJobFor(std::vector<fs::path> pdfs) const {
    save::SaveJob job;
    job.pdfs = std::move(pdfs);
    job.recordPictures = !m_request.manifest.empty();
    job.besideSource = m_request.besideSource;
    job.format = m_request.format;
    job.selection = m_request.selection;
    job.pages = m_request.pages;
    job.minWidth = m_request.minWidth;
    job.minHeight = m_request.minHeight;
    job.unique = m_request.unique;
    job.dpi = m_request.dpi;
    job.alpha = m_request.alpha;
    job.colour = m_request.colour;
    job.keepIcc = m_request.keepIcc;
    job.upright = m_request.upright;
    job.joinTiles = m_request.joinTiles;
    job.maxImageMemory = m_request.maxImageMemory;
    job.timeLimit = m_request.timeLimit;
    job.workers = m_request.jobs > 0 ? m_request.jobs : platform::processorCores();
    if (!m_request.besideSource)
        job.destination = m_request.outputFolder;
    return job;
}

JobOutcome ExtractJob::saveFiles(save::SaveJob job, const Inputs &inputs,
                                 std::size_t skippedComplete, Manifest &manifest,
                                 const platform::RunControl &control) {
    if (!job.besideSource) {
        // A batch tool makes its output folder; SaveRun reports one that still can't be used.
        std::error_code ec;
        fs::create_directories(job.destination, ec);
    }
    ConsoleReport report(ConsoleReport::modeFor(m_request.quiet, m_err),
                         job.besideSource ? fs::path() : job.destination, m_out, m_err);
    // Problems of the inputs come first: they are errors whatever the files give.
    for (const std::string &problem : inputs.problems)
        std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(problem).c_str());
    if (control.stop_requested()) {
        // Interrupted during the folder walk: nothing was written.
        save::SaveResult stopped;
        stopped.status = save::SaveResult::Status::Stopped;
        report.summarise(stopped);
        return JobOutcome{.inputProblems = !inputs.problems.empty(), .stopped = true};
    }
    platform::Result<std::optional<platform::Password>> given =
        m_request.passwords.given(control, m_err);
    if (!given)
        return refuse(given.error().message);
    TerminalPasswords passwords(std::move(given.value()),
                                TerminalPasswords::mayAsk(m_request.quiet, m_err), &report);
    job.passwordProvider = passwords.provider();

    if (skippedComplete > 0 && !m_request.quiet)
        std::fprintf(m_err, "pdf-image-extractor: %zu file%s complete in the manifest, skipped.\n",
                     skippedComplete, skippedComplete == 1 ? " was" : "s were");

    save::EnginePictureSource engine;
    FileMessages source(engine);
    report.setMessages(&source, m_request.verbose);
    const std::vector<fs::path> pdfs = job.pdfs;
    ManifestReport recorded(manifest, pdfs, report);
    if (job.recordPictures)
        job.pictureClaimed = [&recorded](std::size_t file, const save::PictureRecord &record,
                                         save::NameStep step) {
            return recorded.pictureClaimed(file, record, step);
        };
    save::SaveRunObserver &observer =
        job.recordPictures ? static_cast<save::SaveRunObserver &>(recorded) : report;
    save::SaveRun run(std::move(job), source, control);
    const save::SaveResult result = run.run(&observer);
    report.summarise(result);
    if (!m_request.quiet && extraction::ImageColour::cmykProfileMissed())
        std::fprintf(m_err,
                     "pdf-image-extractor: notice: CMYK images were converted by the plain "
                     "formula: the CMYK profile %s cannot be read (install libgs-common)\n",
                     printable(extraction::ImageColour::systemCmykProfilePath()).c_str());
    const JobOutcome outcome = outcomeOf(result, inputs, manifest.close());
    if (result.workersAbandoned > 0) {
        // A worker given up on at its time limit still runs inside the library, on the objects
        // of this job: the process ends here, before any of them is destroyed.
        Manifest::holdAll();
        StopSignals::endProcess(exitStatus(outcome));
    }
    return outcome;
}

JobOutcome ExtractJob::outcomeOf(const save::SaveResult &result, const Inputs &inputs,
                                 const platform::Result<void> &recorded) const {
    if (!recorded)
        std::fprintf(m_err, "pdf-image-extractor: %s\n",
                     printable(recorded.error().message).c_str());
    JobOutcome outcome;
    outcome.inputProblems = !inputs.problems.empty();
    // A shard may hold no file.
    outcome.noFiles = inputs.pdfs.empty() && m_request.shardCount == 0;
    // The rule of the files' outcome is SaveResult::failed.
    outcome.workFailed = result.failed();
    outcome.manifestFailed = !recorded;
    return outcome;
}

JobOutcome ExtractJob::refuse(const std::string &why) const {
    std::fprintf(m_err, "pdf-image-extractor: %s\n", why.c_str());
    return JobOutcome::refusal();
}

} // namespace tt::cli
