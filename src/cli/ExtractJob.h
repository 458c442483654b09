#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/ArgumentParser.h"
#include "cli/ExitStatus.h"
#include "platform/Result.h"
#include "save/SaveJob.h"
#include "save/SaveResult.h"

namespace tt::platform {
class RunControl;
}

namespace tt::cli {

class Manifest;

// The batch form of the save run: the PDF files named and those found in the folders named,
// saved with the wizard's save run, names and encoders, several files at once. Reports
// through ConsoleReport on out and err.
class ExtractJob {
public:
    explicit ExtractJob(ExtractRequest request, std::FILE *out = stdout, std::FILE *err = stderr);
    // Runs the job under control: a stop requested on it ends the folder walk or the save run
    // at its next step.
    JobOutcome run(const platform::RunControl &control);

    // The PDF files of the inputs, in order, each once: a file as given, a folder by its
    // walk (files whose extension is "pdf"). Stops when a stop is requested on control.
    struct Inputs {
        std::vector<std::filesystem::path> pdfs;
        // What went wrong with the inputs themselves, one sentence each: a folder that
        // holds no PDF file, a folder that could not be read.
        std::vector<std::string> problems;
    };
    static Inputs collectPdfs(const std::vector<std::filesystem::path> &inputs,
                              const platform::RunControl &control);

    // The entries of a list of inputs (--files-from): one a line, or each ended by a NUL byte;
    // empty entries are left out. "-" reads standard input. A pipe or a named pipe is read
    // until its writer ends it, or until a stop is requested on control; a folder, a device
    // and a list longer than kListBytes are refused.
    static platform::Result<std::vector<std::filesystem::path>>
    readList(const std::filesystem::path &list, bool nulSeparated,
             const platform::RunControl &control);
    // Millions of paths, and still a small part of the memory a run may take.
    static constexpr std::size_t kListBytes = std::size_t{256} << 20;

    // Whether path belongs to part index (from 1) of count: a hash of the path as given, the
    // same on every machine and in every run.
    static bool inShard(const std::filesystem::path &path, int index, int count);

private:
    // The phases of run, in their order.
    static void tuneAllocator();
    platform::Result<Inputs> gatherInputs(const platform::RunControl &control) const;
    platform::Result<std::size_t> resumeManifest(Manifest &manifest,
                                                 std::vector<std::filesystem::path> &pdfs) const;
    save::SaveJob saveJobFor(std::vector<std::filesystem::path> pdfs) const;
    JobOutcome saveFiles(save::SaveJob job, const Inputs &inputs, std::size_t skippedComplete,
                         Manifest &manifest, const platform::RunControl &control);

    // What the save run came to, with the problems of the inputs and the manifest's writing
    // (the failure said here).
    JobOutcome outcomeOf(const save::SaveResult &result, const Inputs &inputs,
                         const platform::Result<void> &recorded) const;
    // Says what kept the job from its work, and the outcome of that.
    JobOutcome refuse(const std::string &why) const;

    ExtractRequest m_request;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace tt::cli
