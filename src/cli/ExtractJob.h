#pragma once

#include <cstdio>
#include <string>

#include "cli/ArgumentParser.h"

namespace tt::cli {

// How an extract job ended.
struct ExtractOutcome {
    enum class Status {
        Done,        // every picture the pass made was written
        CannotOpen,  // the PDF could not be opened
        CannotWrite, // the output folder or a picture could not be written
        Stopped,     // interrupted; what was written stays
    };
    Status status = Status::Done;
    int pagesWritten = 0;
    int imagesWritten = 0;
};

// Runs one extraction pass over a PDF and keeps every picture it makes as a file in the
// output folder. Prints one line per file written on out, a closing summary line, and what
// went wrong on err.
class ExtractJob {
public:
    explicit ExtractJob(ExtractRequest request, std::FILE *out = stdout, std::FILE *err = stderr);
    ExtractOutcome run();

private:
    ExtractRequest m_request;
    std::FILE *m_out;
    std::FILE *m_err;
};

} // namespace tt::cli
