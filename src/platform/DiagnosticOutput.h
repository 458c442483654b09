#pragma once

namespace tt::platform {

// Where a desktop program's diagnostics go: the library's warnings, the engine's trace lines
// and the toolkit's messages are written to standard output and standard error, which for a
// wizard started from a terminal is that terminal. The wizard sends both to a log file named
// by the environment variable PDF_IMAGE_EXTRACTOR_LOG, or to nowhere without it.
class DiagnosticOutput {
public:
    static constexpr const char *kLogVariable = "PDF_IMAGE_EXTRACTOR_LOG";

    // Points file descriptors 1 and 2 at logFile (appended to, created private when missing)
    // or, when logFile is null or empty or cannot be opened, at /dev/null. Everything written
    // later by this process and the programs it starts goes there. Returns false when the
    // descriptors were left as they were.
    static bool redirect(const char *logFile);
};

} // namespace tt::platform
