#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/ArgumentParser.h"
#include "cli/ExitStatus.h"
#include "extraction/ImageCatalog.h"
#include "platform/Password.h"

namespace tt::platform {
class RunControl;
}

namespace tt::cli {

// The list subcommand: every image of each PDF named (and of each PDF in the folders named),
// one row each, as an aligned table or as JSON Lines.
class ListJob {
public:
    explicit ListJob(ListRequest request, std::FILE *out = stdout, std::FILE *err = stderr);
    JobOutcome run(const platform::RunControl &control);

    // The table's rows for one file's images, header first, columns aligned.
    static std::vector<std::string>
    tableRows(const std::vector<extraction::ImageCatalog::Entry> &entries);
    // One JSON object (no line end) for an image of file.
    static std::string jsonLine(const std::string &file,
                                const extraction::ImageCatalog::Entry &entry);
    // "1-3,5": pages in ascending order, runs joined; "-" for none.
    static std::string pageText(const std::vector<int> &pages);

private:
    struct Listed {
        bool allRead = true;       // every file listed could be read
        bool outputClosed = false; // the reader of the list went away
        bool writeFailed = false;  // the list could not be written (said on err)
    };
    // Lists each file in turn until a stop is requested or a write fails.
    Listed listFiles(const std::vector<std::filesystem::path> &pdfs,
                     const platform::PasswordProvider &passwords,
                     const platform::RunControl &control);
    // Reads pdf into catalog, asking passwords for the password of a locked file; false,
    // said on err, when it can't be read.
    bool readCatalog(extraction::ImageCatalog &catalog, const std::filesystem::path &pdf,
                     const platform::PasswordProvider &passwords,
                     const platform::RunControl &control) const;

    ListRequest m_request;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace tt::cli
