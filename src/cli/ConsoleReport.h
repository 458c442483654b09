#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "cli/FileMessages.h"
#include "cli/TerminalPasswords.h"
#include "save/SaveResult.h"
#include "save/SaveRunObserver.h"

namespace tt::cli {

// How the extract subcommand shows a save run: a progress bar redrawn in place when err is a
// terminal, one line per file otherwise, only the failures with --quiet; then a summary.
// Names and messages are printed with their control characters escaped.
//
// The bar is drawn within the terminal's width as it is at each drawing (a window made
// narrower takes effect at the next one); on a terminal too narrow for its shortest form the
// report goes over to one line per file. It steps aside for a password question.
class ConsoleReport : public save::SaveRunObserver, public TerminalScreen {
public:
    enum class Mode { Bar, Lines, Quiet };

    // What the bar shows.
    struct Progress {
        std::size_t finished = 0;
        std::size_t total = 0;
        int pictures = 0;
        std::string name; // the file under way, printable; empty at the end
    };
    // The bar's line for a terminal of columns: "[####......] 4/6 files, 12 pictures  a.pdf",
    // narrower forms as columns shrink (the name cut from its start, then left out; the
    // pictures left out; the bar down to 10 cells), never more than columns - 1 characters,
    // so the terminal never wraps it. Empty when even "[..........] 4/6 files" does not fit.
    static std::string barLine(const Progress &progress, int columns);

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

    void questionStarts() override;
    void questionOver() override;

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
    // The calls come from several threads (the save run's observer, the password questions).
    std::mutex m_screen;
    bool m_asking = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace tt::cli
