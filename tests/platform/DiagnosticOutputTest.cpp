#include "platform/DiagnosticOutput.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the redirection in a child process whose standard output and error are a pipe (the
// terminal it was started from), writes there as the library, the engine and a program it
// starts do, and returns what reached the terminal.
std::string terminalAfterRedirect(const char *logFile) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::printf("before\n");
        tt::platform::DiagnosticOutput::redirect(logFile);
        std::printf("extracting image img-0003.png\n");
        std::fflush(stdout);
        std::fprintf(stderr, "warning: library says so\n");
        std::fflush(nullptr);
        // A program the wizard starts (the help viewer, the browser) writes there too.
        const int status = std::system("echo started program >&2");
        std::_Exit(status == 0 ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string seen;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return seen;
}

TEST(DiagnosticOutputTest, TheTerminalHearsNothingAfterTheRedirection) {
    tt::test::TempDir dir("tt-log");
    const fs::path log = dir / "wizard.log";
    struct Case {
        const char *name;
        std::string logFile; // "-": none given
        bool logged;
    };
    const Case cases[] = {
        {"no log file", "-", false},
        {"empty name", "", false},
        {"a log file", log.string(), true},
        {"an unusable log file", (dir / "missing" / "wizard.log").string(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        const std::string terminal =
            terminalAfterRedirect(c.logFile == "-" ? nullptr : c.logFile.c_str());
        EXPECT_EQ(terminal, "before\n");
        if (c.logged)
            EXPECT_EQ(tt::test::readFile(log), "extracting image img-0003.png\n"
                                               "warning: library says so\n"
                                               "started program\n");
        else
            EXPECT_FALSE(fs::exists(log));
    }
}

// The log is added to, never cut: two runs of the wizard leave both runs' lines.
TEST(DiagnosticOutputTest, TheLogFileIsAppendedToAndPrivate) {
    tt::test::TempDir dir("tt-log");
    const fs::path log = dir / "wizard.log";
    tt::test::writeFile(log, "earlier run\n");
    EXPECT_EQ(terminalAfterRedirect(log.c_str()), "before\n");
    EXPECT_TRUE(tt::test::readFile(log).starts_with("earlier run\nextracting image"));
    fs::remove(log);
    terminalAfterRedirect(log.c_str());
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
