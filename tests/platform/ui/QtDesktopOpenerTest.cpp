#include "platform/ui/QtDesktopOpener.h"

#include "support/TempDir.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Puts a folder first on PATH while it lives.
class PathFirst {
public:
    explicit PathFirst(const fs::path &folder) {
        if (const char *old = std::getenv("PATH"))
            m_old = old;
        // The folder goes in front and the old entries stay, so scripts still find tools such as
        // sleep. Without an old PATH no colon is added, because an empty entry would mean the
        // current directory.
        const std::string path = folder.string() + (m_old ? ":" + *m_old : std::string());
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathFirst() {
        if (m_old)
            ::setenv("PATH", m_old->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::optional<std::string> m_old;
};

// The file needs its execute bits set before it can be run as a command, hence the chmod after
// writing.
void writeScript(const fs::path &file, const std::string &body) {
    tt::test::writeFile(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
}

// The desktop's answer comes from xdg-mime on PATH: a fake one stands for the desktop here and
// records how it was asked.
TEST(QtDesktopOpenerTest, AsksXdgMimeForTheDefaultApplication) {
    tt::test::TempDir bin("tt-xdg-mime");
    const fs::path asked = bin / "asked";
    // printf repeats its format for each argument, so one call logs a line such as
    // query|default|text/weird| and the bars show where each argument ends. A type not listed
    // prints nothing and exits with 0.
    writeScript(bin / "xdg-mime", "printf '%s|' \"$@\" >> '" + asked.string() +
                                      "'\n"
                                      "echo >> '" +
                                      asked.string() +
                                      "'\n"
                                      "case \"$3\" in\n"
                                      "  application/x-chm) echo xchm.desktop ;;\n"
                                      "  text/weird) echo '   ' ;;\n"
                                      "  application/broken) echo viewer.desktop; exit 3 ;;\n"
                                      "esac\n");
    PathFirst first(bin.path());
    tt::platform::QtDesktopOpener opener;
    struct Case {
        const char *type;
        bool handled;
    };
    const Case cases[] = {
        {"application/x-chm", true},
        {"application/vnd.ms-htmlhelp", false}, // no answer
        {"text/weird", false},                  // only blanks
        {"application/broken", false},          // a failing tool
        {"application/x-chm; rm -rf ~", false}, // passed as data, never through a shell
    };
    std::string expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(opener.hasDefaultApplication(QString::fromUtf8(c.type)), c.handled);
        // One line is expected per question, in order, so the final comparison also catches a
        // repeated or skipped run. The type with the semicolon must arrive as one argument.
        expected += std::string("query|default|") + c.type + "|\n";
    }
    EXPECT_EQ(tt::test::readFile(asked), expected);
}

TEST(QtDesktopOpenerTest, NoXdgMimeMeansNoDefaultApplication) {
    tt::test::TempDir empty("tt-no-xdg-mime");
    const char *old = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    tt::platform::QtDesktopOpener opener;
    EXPECT_FALSE(opener.hasDefaultApplication("application/x-chm"));
    ::setenv("PATH", saved.c_str(), 1);
}

// Without a launcher on PATH (and no desktop to name one) a folder cannot be shown, and the
// opener says so instead of only logging it, so that the page can tell the user.
TEST(QtDesktopOpenerTest, NoLauncherMeansTheFolderIsNotOpened) {
    tt::test::TempDir empty("tt-no-launcher");
    const char *old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    for (const char *desktop :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        ::unsetenv(desktop);
    tt::platform::QtDesktopOpener opener;
    EXPECT_FALSE(opener.openFile(empty.path()));
    ::setenv("PATH", saved.c_str(), 1);
}

// A tool that never answers does not hold up the page that asked.
TEST(QtDesktopOpenerTest, AHangingXdgMimeCountsAsNoAnswer) {
    tt::test::TempDir bin("tt-xdg-mime-hangs");
    // exec replaces the shell with sleep, so the process that the opener started is itself the one
    // that hangs.
    writeScript(bin / "xdg-mime", "exec sleep 30\n");
    PathFirst first(bin.path());
    tt::platform::QtDesktopOpener opener;
    EXPECT_FALSE(opener.hasDefaultApplication("application/x-chm"));
}

} // namespace
