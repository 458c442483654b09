#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/Subprocess.h"

namespace tt::test {

// A program run on a terminal of its own, as a user at a terminal of `columns` runs it: its
// standard input, output and error, and its /dev/tty, are a pseudo-terminal whose other end
// the test holds. Whatever the program writes is kept as it came (escape sequences and all);
// the test answers what it is asked through `reply`. Waiting is bounded: a program still
// running at the ceiling is killed, so a fault makes the test fail, never hang.
class PseudoTerminal {
public:
    // Called with everything written so far, each time more comes and every few milliseconds
    // while nothing does; what it returns is typed.
    using Reply = std::function<std::string(const std::string &screen)>;

    struct Run : ProcessEnd {
        std::string output;
    };

    // argv: the program's path first; environment: "NAME=value" set, "NAME" removed.
    static Run run(const std::vector<std::string> &argv, int columns,
                   const std::vector<std::string> &environment, const Reply &reply,
                   std::chrono::milliseconds ceiling = std::chrono::seconds(60));
};

// What a terminal of `columns` shows after output, row by row (only what the program here
// writes is followed: text, CR, LF, ESC [ K). `wrapped` counts the characters a row had no
// room for, which the terminal carried to a new row.
struct TerminalScreen {
    std::vector<std::string> rows;
    int wrapped = 0;
};
TerminalScreen screenOf(const std::string &output, int columns);

} // namespace tt::test
