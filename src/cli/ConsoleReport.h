#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/FileMessages.h"
#include "save/SaveResult.h"
#include "save/SaveRunObserver.h"

namespace tt::cli {

// How the extract subcommand shows a save run: a progress bar redrawn in place when err is a
// terminal, one line per file otherwise, only the failures with --quiet; then a summary.
// Names and messages are printed with their control characters escaped.
class ConsoleReport : public save::SaveRunObserver {
public:
    enum class Mode { Bar, Lines, Quiet };

    // destination is the folder every picture goes to (for the per-file lines); empty when
    // each file's pictures go beside it.
    ConsoleReport(Mode mode, std::filesystem::path destination, std::FILE *out, std::FILE *err);

    // Bar on a terminal, Lines otherwise; Quiet when asked.
    static Mode modeFor(bool quiet, std::FILE *err);

    // Where each file's library lines are kept; with verbose they are shown under the file's
    // line, otherwise dropped.
    void setMessages(FileMessages *messages, bool verbose);

    void fileStarted(std::size_t file, const std::filesystem::path &pdf, std::size_t finished,
                     std::size_t total) override;
    void fileFinished(std::size_t file, const save::FileOutcome &outcome, std::size_t finished,
                      std::size_t total) override;
    void pictureWritten(std::size_t file, const std::filesystem::path &path) override;

    // The closing lines: the count of files and pictures, and what went wrong.
    void summarise(const save::SaveResult &result);

private:
    void drawBar(bool force);
    void clearBar();
    void printOutcome(const save::FileOutcome &outcome);
    void printMessages(const std::filesystem::path &pdf);

    Mode m_mode;
    std::filesystem::path m_destination; // empty: beside each source
    std::FILE *m_out;
    std::FILE *m_err;
    std::size_t m_finished = 0;
    std::size_t m_total = 0;
    int m_pictures = 0;
    std::filesystem::path m_current;
    FileMessages *m_messages = nullptr;
    bool m_verbose = false;
    bool m_barShown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace tt::cli
