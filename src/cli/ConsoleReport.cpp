/*
 * Turns the events of a save run into terminal output: a progress bar on the error stream, or
 * finished lines on the output stream, with errors on the error stream. Worker events take
 * m_screen, update the counts and then go through printOutcome and drawBar, which expect the lock
 * to be held already. Text that shares the terminal with the bar clears it first, and the next
 * drawBar puts it back. A password question keeps the lock from questionStarts to questionOver.
 * summarise comes last and takes its totals from the result, not from the running counts.
 */
#include "cli/ConsoleReport.h"

#include <algorithm>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/PrintableText.h"

namespace tt::cli {

using Status = save::FileOutcome::Status;

namespace {

// Only adds an "s", so word must form its plural that way; zero counts as plural: "0 pages", "1
// page", "2 pages".
std::string plural(int count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The reason a file gave no picture, with its page tree's damage where there is one: a tree
// that holds fewer pages than it says is often why there is nothing to write.
std::string reasonOf(const save::FileOutcome &outcome) {
    std::string reason = outcome.reason;
    if (outcome.pageTreeDamage.empty())
        return reason;
    // The full stop moves behind the bracket: "Nothing found." with the damage "2 of 5 pages"
    // becomes "Nothing found (2 of 5 pages)."
    const bool sentence = !reason.empty() && reason.back() == '.';
    if (sentence)
        reason.pop_back();
    return reason + " (" + outcome.pageTreeDamage + ")" + (sentence ? "." : "");
}

// Read at every drawing, so that a window resized meanwhile is drawn to its new width.
int terminalWidth(std::FILE *stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    // Used when the stream is no terminal or reports a width of zero.
    return 80;
}

} // namespace

ConsoleReport::ConsoleReport(Mode mode, std::filesystem::path destination, std::FILE *out,
                             std::FILE *err)
    : m_mode(mode), m_destination(std::move(destination)), m_out(out), m_err(err) {}

// Quiet wins over a terminal. The test is on err because the bar is drawn there, so redirecting
// standard output alone keeps the bar.
ConsoleReport::Mode ConsoleReport::modeFor(bool quiet, std::FILE *err) {
    if (quiet)
        return Mode::Quiet;
    return ::isatty(::fileno(err)) ? Mode::Bar : Mode::Lines;
}

// Takes no lock, so it must be called before the run's threads start reporting. The pointer is not
// owned and must outlive the last file's report.
void ConsoleReport::setMessages(FileMessages *messages, bool verbose) {
    m_messages = messages;
    m_verbose = verbose;
}

void ConsoleReport::fileStarted(std::size_t, const std::filesystem::path &pdf, std::size_t,
                                std::size_t total) {
    const std::lock_guard lock(m_screen);
    m_total = total;
    // With several files at once, the bar names the one started last.
    m_current = pdf;
    drawBar(false);
}

void ConsoleReport::fileFinished(std::size_t, const save::FileOutcome &outcome,
                                 std::size_t finished, std::size_t total) {
    const std::lock_guard lock(m_screen);
    m_finished = finished;
    m_total = total;
    printOutcome(outcome);
    // The last file forces the drawing; otherwise the 100 ms limit in drawBar could leave the bar
    // short of its final count.
    drawBar(finished == total);
}

void ConsoleReport::pictureWritten(std::size_t, const std::filesystem::path &) {
    const std::lock_guard lock(m_screen);
    ++m_pictures;
    drawBar(false);
}

// Call with m_screen held. A failure goes to m_err in each mode, Quiet included; the full line per
// file is for Lines alone.
void ConsoleReport::printOutcome(const save::FileOutcome &outcome) {
    const std::string name = printable(outcome.pdf.string());
    if (outcome.status == Status::Failed) {
        clearBar();
        std::fprintf(m_err, "pdf-image-extractor: %s: %s\n", name.c_str(),
                     printable(reasonOf(outcome)).c_str());
        printMessages(outcome.pdf);
        return;
    }
    if (m_mode == Mode::Lines) {
        switch (outcome.status) {
        case Status::Written: {
            const std::filesystem::path folder =
                m_destination.empty() ? outcome.pdf.parent_path() : m_destination;
            // Remarks are joined by "; " and bracketed at the end: a recovery and two partial
            // images give " (recovered by X; 2 partial images whose data ends early)".
            std::string how;
            if (!outcome.recoveredBy.empty())
                how = "recovered by " + outcome.recoveredBy;
            if (outcome.partialPictures > 0)
                how += (how.empty() ? "" : "; ") +
                       plural(outcome.partialPictures, "partial image") + " whose data ends early";
            if (outcome.pagesReadInPart > 0)
                how += (how.empty() ? "" : "; ") + plural(outcome.pagesReadInPart, "page") +
                       " could not be read in full";
            if (!outcome.pageTreeDamage.empty())
                how += (how.empty() ? "" : "; ") + outcome.pageTreeDamage;
            if (!how.empty())
                how = " (" + how + ")";
            std::string unmade;
            // Both counts are named as soon as one is above zero, as in "0 pages and 2 images
            // could not be made".
            if (outcome.pagesFailed + outcome.imagesFailed > 0)
                unmade = "; " + plural(outcome.pagesFailed, "page") + " and " +
                         plural(outcome.imagesFailed, "image") + " could not be made";
            if (outcome.tooLarge > 0)
                unmade += "; " + plural(outcome.tooLarge, "picture") +
                          " too large for the memory bound, left out";
            if (outcome.leftOutCount > 0)
                unmade += "; " + outcome.leftOutText();
            // picturesWritten includes the rendered pages, so images are the difference: 12
            // pictures with 5 pages leave 7 images.
            std::fprintf(m_out, "%s: %s and %s written to %s%s%s\n", name.c_str(),
                         plural(outcome.pagesWritten, "page").c_str(),
                         plural(outcome.picturesWritten - outcome.pagesWritten, "image").c_str(),
                         printable(folder.string()).c_str(), how.c_str(), unmade.c_str());
            break;
        }
        case Status::NoPictures:
            std::fprintf(m_out, "%s: no pictures written: %s\n", name.c_str(),
                         printable(reasonOf(outcome)).c_str());
            break;
        case Status::Stopped:
            std::fprintf(m_out, "%s: stopped after %s\n", name.c_str(),
                         plural(outcome.picturesWritten, "picture").c_str());
            break;
        case Status::NotStarted:
        case Status::Failed:
            break;
        }
        std::fflush(m_out);
    } else if (outcome.failed() &&
               (outcome.status == Status::Written || outcome.status == Status::NoPictures)) {
        // Without the file's line, what it left out is still an error to be told.
        clearBar();
        const std::string why =
            outcome.status == Status::Written ? outcome.leftOutText() : reasonOf(outcome);
        std::fprintf(m_err, "pdf-image-extractor: %s: %s\n", name.c_str(), printable(why).c_str());
    }
    printMessages(outcome.pdf);
}

void ConsoleReport::printMessages(const std::filesystem::path &pdf) {
    if (!m_messages)
        return;
    // Taken before the verbose test, so a finished file's lines are collected whether or not they
    // are shown.
    const FileMessages::Lines lines = m_messages->take(pdf);
    if (!m_verbose || (lines.kept.empty() && lines.dropped == 0))
        return;
    clearBar();
    for (const std::string &line : lines.kept)
        std::fprintf(m_err, "  %s\n", printable(line).c_str());
    if (lines.dropped > 0)
        std::fprintf(m_err, "  (%zu more lines)\n", lines.dropped);
    std::fflush(m_err);
}

std::string ConsoleReport::barLine(const Progress &progress, int columns) {
    // One column is left free: a character in the last one makes some terminals wrap.
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    // For 4 of 6 files and 12 pictures at 80 columns, room is 79 and the counts take 22
    // characters. The bar gets 80 / 3 = 26 cells, 17 of them filled, which makes 51 characters and
    // leaves 26 for the name after two spaces.
    constexpr std::size_t kShortestBar = 10;
    const std::string files =
        std::to_string(progress.finished) + "/" + std::to_string(progress.total) + " files";
    const std::string withPictures = files + ", " + plural(progress.pictures, "picture");
    const auto bar = [&](std::size_t cells) {
        // Capping finished at total keeps filled within cells, so the unsigned subtraction below
        // can't wrap. A total of zero draws an empty bar instead of dividing by it.
        const std::size_t filled =
            progress.total ? cells * std::min(progress.finished, progress.total) / progress.total
                           : 0;
        return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
    };
    for (const bool pictures : {true, false}) {
        const std::string &counts = pictures ? withPictures : files;
        // The brackets, the space and the shortest bar need 13 characters besides the counts.
        // Passing this test also guarantees that widest is at least 10, so the subtraction can't
        // wrap and clamp gets a valid range.
        if (2 + kShortestBar + 1 + counts.size() > room)
            continue;
        const std::size_t widest = std::min<std::size_t>(40, room - 3 - counts.size());
        const std::size_t cells =
            std::clamp<std::size_t>(static_cast<std::size_t>(columns / 3), kShortestBar, widest);
        std::string line = bar(cells) + counts;
        // The name where there is room for a useful part of it: its end, which says most.
        constexpr std::size_t kShortestName = 8;
        std::string name = progress.name;
        if (!name.empty() && pictures && line.size() + 2 + kShortestName <= room) {
            const std::size_t nameRoom = room - line.size() - 2;
            if (name.size() > nameRoom) {
                // nameRoom is at least 8 here, so taking 3 for the dots can't wrap. With 26 free,
                // a name of 30 bytes loses its first 7 and becomes "..." plus 23. Skipping
                // continuation bytes moves the cut forward, so the result can only get shorter.
                std::size_t cut = name.size() - (nameRoom - 3);
                // Not in the middle of a character of UTF-8.
                while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
                    ++cut;
                name = "..." + name.substr(cut);
            }
            line += "  " + name;
        }
        return line;
    }
    return {};
}

// Call with m_screen held. Unforced drawings are limited to one in 100 ms while the bar is
// visible; after clearBar the next one is drawn at once, so a message doesn't leave the screen
// without a bar.
void ConsoleReport::drawBar(bool force) {
    if (m_mode != Mode::Bar || m_asking)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_barShown && now - m_lastDraw < std::chrono::milliseconds(100))
        return;
    m_lastDraw = now;
    Progress progress{m_finished, m_total, m_pictures, {}};
    if (m_finished != m_total)
        progress.name = printable(m_current.filename().string());
    const std::string line = barLine(progress, terminalWidth(m_err));
    if (line.empty()) {
        // Too narrow for any bar: a line per file says as much, and never runs into itself.
        clearBar();
        std::fflush(m_err);
        // Nothing sets the mode back to Bar, so widening the window later does not bring the bar
        // back.
        m_mode = Mode::Lines;
        return;
    }
    // Return to the line's start and erase to its end, so a shorter bar leaves no tail of a longer
    // one. No newline follows, which lets the next drawing replace this one.
    std::fprintf(m_err, "\r\033[K%s", line.c_str());
    std::fflush(m_err);
    m_barShown = true;
}

void ConsoleReport::clearBar() {
    // The flag keeps escape sequences out of the stream when no bar was drawn, such as when err is
    // a file.
    if (m_barShown) {
        std::fputs("\r\033[K", m_err);
        m_barShown = false;
    }
}

void ConsoleReport::questionStarts() {
    // Held until questionOver: no bar, line or message of another thread gets between the
    // question and its answer.
    m_screen.lock();
    m_asking = true;
    clearBar();
    std::fflush(m_err);
    std::fflush(m_out);
}

void ConsoleReport::questionOver() {
    // Cleared before the drawing, which does nothing while m_asking is set; the lock goes last, so
    // the bar is back before other threads print.
    m_asking = false;
    drawBar(true);
    m_screen.unlock();
}

void ConsoleReport::summarise(const save::SaveResult &result) {
    const std::lock_guard lock(m_screen);
    if (m_barShown) {
        // The bar's last state stays on the screen (unless the terminal is now too narrow).
        drawBar(true);
        // The forced drawing may have found the terminal too narrow and removed the bar, so the
        // flag is tested again. The newline puts the summary below the bar, and resetting the flag
        // directly leaves the bar standing where clearBar would erase it.
        if (m_barShown)
            std::fputc('\n', m_err);
        m_barShown = false;
    }
    using RunStatus = save::SaveResult::Status;
    if (result.status == RunStatus::DestinationUnusable || result.status == RunStatus::WriteFailed)
        std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(result.message).c_str());
    if (result.status == RunStatus::Stopped)
        std::fprintf(m_err, "pdf-image-extractor: interrupted; the pictures written so far stay\n");
    // Only after the run's own errors and the interruption notice, which are told even in Quiet.
    if (m_mode == Mode::Quiet)
        return;
    int pages = 0;
    int partial = 0;
    int readInPart = 0;
    int duplicates = 0;
    int tooLarge = 0;
    std::size_t recovered = 0;
    for (const save::FileOutcome &f : result.files) {
        pages += f.pagesWritten;
        partial += f.partialPictures;
        readInPart += f.pagesReadInPart;
        duplicates += f.duplicates;
        tooLarge += f.tooLarge;
        if (!f.recoveredBy.empty())
            ++recovered;
    }
    std::string pagesText = plural(pages, "page");
    if (readInPart > 0)
        pagesText += ", " + std::to_string(readInPart) + " not read in full";
    std::string images = plural(result.picturesWritten - pages, "image");
    if (partial > 0)
        images += ", " + std::to_string(partial) + " partial";
    const auto none = result.withStatus(Status::NoPictures);
    // Files that failed by the rule of the exit status; those a stop cut are told by the
    // line about the interruption.
    const std::size_t failed = static_cast<std::size_t>(
        std::count_if(result.files.begin(), result.files.end(), [](const save::FileOutcome &f) {
            return f.failed() && f.status != Status::Stopped && f.status != Status::NotStarted;
        }));
    // m_start is set when the report is constructed, so time spent waiting for a password answer
    // is included.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::string recoveredText =
        recovered > 0 ? ", " + std::to_string(recovered) + " recovered" : std::string();
    if (duplicates > 0)
        recoveredText += ", " + plural(duplicates, "duplicate image") + " skipped";
    if (tooLarge > 0)
        recoveredText += ", " + plural(tooLarge, "picture") + " too large, left out";
    std::fprintf(m_out, "%s: %s written (%s, %s); %zu without pictures, %zu failed%s (%.1f s)\n",
                 plural(static_cast<int>(result.files.size()), "file").c_str(),
                 plural(result.picturesWritten, "picture").c_str(), pagesText.c_str(),
                 images.c_str(), none.size(), failed, recoveredText.c_str(), seconds);
    std::fflush(m_out);
}

} // namespace tt::cli
