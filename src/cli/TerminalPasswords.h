#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/Password.h"
#include "platform/Result.h"
#include "platform/RunControl.h"

namespace tt::cli {

// Whatever else draws on the terminal (a progress bar) while questions may be put on it. It
// steps aside for each question: questionStarts clears what it drew and holds back its
// drawing, questionOver draws it again. Both are called on the asking thread, in pairs.
class TerminalScreen {
public:
    virtual ~TerminalScreen() = default;
    virtual void questionStarts() = 0;
    virtual void questionOver() = 0;
};

// The passwords of a command-line run. The password given (see PasswordSources) is tried on every
// file that needs one; when there is none or it is wrong, a run on a terminal asks for the file's
// password on /dev/tty without echo, one question at a time across the workers. An empty answer
// (Enter) skips the file.
class TerminalPasswords {
public:
    // ask: whether a terminal may be asked (false for a quiet or unattended run).
    // screen, when given, steps aside for each question and must outlive this object.
    TerminalPasswords(std::optional<platform::Password> given, bool ask,
                      TerminalScreen *screen = nullptr);

    // The provider for the save run; valid while this object lives.
    platform::PasswordProvider provider();

    // Reads the first line of file (without its line end): a regular file, a pipe or a named
    // pipe, never a folder or a device, read without blocking and given up when a stop is
    // requested on control. The error's sentence is ready for the terminal.
    static platform::Result<platform::Password>
    readPasswordFile(const std::filesystem::path &file, const platform::RunControl &control);
    // Whether a run may put questions: it is not quiet, and someone is there to answer them
    // (standard input and err are the terminal, and the process has one).
    static bool mayAsk(bool quiet, std::FILE *err);

private:
    // Whether a question can be put to the user: the process has a controlling terminal.
    static bool terminalAvailable();
    std::optional<platform::Password> askOnTerminal(const std::filesystem::path &pdf,
                                                    bool wrongBefore) const;

    std::optional<platform::Password> m_given;
    bool m_ask;
    TerminalScreen *m_screen;
};

} // namespace tt::cli
