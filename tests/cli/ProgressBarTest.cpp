// The progress bar of extract on a real terminal (a pseudo-terminal the test holds), through the
// real executable: it fits the terminal's width, goes over to a line per file on a terminal too
// narrow for it, and steps aside for a password question.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "PseudoTerminal.h"
#include "cli/ConsoleReport.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::cli::ConsoleReport;
using tt::test::PdfBuilder;

namespace {

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The bars drawn: what follows each "\r\033[K" up to the next line end or return, when it is a
// bar.
std::vector<std::string> barsDrawn(const std::string &output) {
    std::vector<std::string> bars;
    const std::string clear = "\r\033[K";
    for (std::size_t at = output.find(clear); at != std::string::npos;
         at = output.find(clear, at + 1)) {
        const std::size_t start = at + clear.size();
        const std::size_t end = output.find_first_of("\r\n", start);
        const std::string drawn = output.substr(start, end - start);
        if (drawn.rfind('[', 0) == 0)
            bars.push_back(drawn);
    }
    return bars;
}

TEST(ProgressBarTest, AQuestionIsShownWithItsFileAndTheBarKeepsToTheTerminal) {
    tt::test::TempDir dir;
    const fs::path folder = dir / "in";
    fs::create_directories(folder);
    const std::vector<std::string> names = {"a.pdf", "b-locked.pdf", "c.pdf",
                                            "d.pdf", "e-locked.pdf", "f.pdf"};
    // With two workers the largest files go first: a.pdf and c.pdf are made the largest, so
    // the workers usually draw the bar before either comes to a locked file and asks.
    for (const std::string &name : names) {
        PdfBuilder pdf;
        const int side = name == "a.pdf" || name == "c.pdf" ? 256 : 6;
        const int image = pdf.addRgbImage(side, 4, PdfBuilder::gradient(side, 4, 3));
        pdf.addPage(PdfBuilder::drawImage("I", 0, 0, side, 4), {.xobjects = {{"I", image}}});
        if (name.find("locked") != std::string::npos)
            pdf.encrypt("secret");
        pdf.write(folder / name);
    }
    const std::string question = " (Enter skips): ";

    struct Case {
        int columns;
        bool bar; // else a line per file
    };
    for (const Case &c : {Case{80, true}, Case{40, true}, Case{20, false}}) {
        SCOPED_TRACE("columns " + std::to_string(c.columns));
        const fs::path out = dir / ("out" + std::to_string(c.columns));
        // Each question is answered once it has been up a while, long enough for the other
        // worker to finish its files and draw over it if it could.
        std::size_t answered = 0;
        std::chrono::steady_clock::time_point asked{};
        const tt::test::PseudoTerminal::Run run = tt::test::PseudoTerminal::run(
            {tt::test::ProgramRunner::executable(), "extract", "-j", "2", "-o", out.string(),
             folder.string()},
            c.columns, {"PDF_PASSWORD"}, [&](const std::string &output) {
                const auto now = std::chrono::steady_clock::now();
                if (occurrences(output, question) == answered)
                    return std::string();
                if (asked == std::chrono::steady_clock::time_point{})
                    asked = now;
                if (now - asked < std::chrono::milliseconds(150))
                    return std::string();
                asked = {};
                ++answered;
                return std::string("secret\r");
            });
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(answered, 2u) << run.output;
        EXPECT_NE(run.output.find(" 0 failed"), std::string::npos) << run.output;

        // Each question on a row of its own, naming its file; nothing of the bar before it.
        const tt::test::TerminalScreen screen = tt::test::screenOf(run.output, c.columns);
        std::string joined;
        for (const std::string &row : screen.rows)
            joined += row + "\n";
        for (const std::string locked : {"b-locked.pdf", "e-locked.pdf"}) {
            const std::string prompt = "Password for " + (folder / locked).string() + question;
            const std::size_t at = run.output.find(prompt);
            ASSERT_NE(at, std::string::npos) << run.output;
            // Nothing drawn while it was up: next comes the line end of the answer.
            EXPECT_EQ(run.output.substr(at + prompt.size(), 2), "\r\n") << run.output;
            // Shown from the start of a cleared row.
            const std::size_t rowStart = run.output.find_last_of("\r\n", at - 1);
            ASSERT_NE(rowStart, std::string::npos);
            const std::string before = run.output.substr(rowStart + 1, at - rowStart - 1);
            EXPECT_TRUE(before.empty() || before == "\033[K") << before;
            for (const std::string &row : screen.rows) {
                if (row.find("Password for") != std::string::npos) {
                    EXPECT_EQ(row.rfind("Password for", 0), 0u) << row;
                }
            }
            // The bar back after the answer.
            if (c.bar) {
                EXPECT_NE(run.output.find("\r\033[K[", at), std::string::npos) << run.output;
            }
        }

        const std::vector<std::string> bars = barsDrawn(run.output);
        if (c.bar) {
            ASSERT_FALSE(bars.empty()) << run.output;
            // The bar is up when the last question comes (the answer to the one before redraws
            // it), so a question has stepped in front of a drawn bar.
            EXPECT_LT(run.output.find("\r\033[K["), run.output.rfind("Password for"));
            for (const std::string &bar : bars)
                EXPECT_LT(bar.size(), static_cast<std::size_t>(c.columns)) << bar;
            // Only the last bar stays on the screen: none was wrapped into a row of its own.
            std::size_t barRows = 0;
            for (const std::string &row : screen.rows)
                barRows += row.rfind('[', 0) == 0;
            EXPECT_EQ(barRows, 1u) << joined;
            EXPECT_NE(joined.find("6/6 files"), std::string::npos) << joined;
        } else {
            EXPECT_EQ(bars, std::vector<std::string>{});
            EXPECT_EQ(occurrences(run.output, " written to "), names.size()) << run.output;
        }
    }
}

TEST(ProgressBarTest, TheBarLineNarrowsWithTheTerminal) {
    const ConsoleReport::Progress progress{4, 6, 12, "a-long-file-name.pdf"};
    struct Case {
        int columns;
        const char *line;
    };
    const Case cases[] = {
        {120, "[##########################..............] 4/6 files, 12 pictures  "
              "a-long-file-name.pdf"},
        {80, "[#################.........] 4/6 files, 12 pictures  a-long-file-name.pdf"},
        {60, "[#############.......] 4/6 files, 12 pictures  ...-name.pdf"},
        {40, "[########.....] 4/6 files, 12 pictures"},
        {30, "[######....] 4/6 files"},
        {23, "[######....] 4/6 files"},
        {22, ""},
        {0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string line = ConsoleReport::barLine(progress, c.columns);
        EXPECT_EQ(line, c.line);
        EXPECT_LT(line.size(), static_cast<std::size_t>(std::max(c.columns, 1)));
    }
    // A name cut between characters, never inside one.
    EXPECT_EQ(
        ConsoleReport::barLine({4, 6, 12, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.pdf"}, 60),
        "[#############.......] 4/6 files, 12 pictures  ...\xc3\xa9\xc3\xa9.pdf");
    // The end of the run, and a run of no file.
    EXPECT_EQ(ConsoleReport::barLine({6, 6, 1, ""}, 40), "[#############] 6/6 files, 1 picture");
    EXPECT_EQ(ConsoleReport::barLine({0, 0, 0, ""}, 30), "[..........] 0/0 files");
}

} // namespace
