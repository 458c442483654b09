#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Password.h"
#include "platform/RunControl.h"

namespace tt::cli {

// The passwords of a command-line run. The password given (the first line of a file,
// $PDF_PASSWORD, or --password) is tried on every file that needs one; when there is none or
// it is wrong, a run on a terminal asks for the file's password on /dev/tty without echo, one
// question at a time across the workers. An empty answer (Enter) skips the file.
class TerminalPasswords {
public:
    // ask: whether a terminal may be asked (false for a quiet or unattended run).
    TerminalPasswords(std::optional<platform::Password> given, bool ask);

    // The provider for the save run; valid while this object lives.
    platform::PasswordProvider provider();

    // Reads the first line of file (without its line end): a regular file, a pipe or a named
    // pipe, never a folder or a device, read without blocking and given up when a stop is
    // requested on control. Nothing when the file can't be read; why is put into error.
    static std::optional<platform::Password> readPasswordFile(const std::filesystem::path &file,
                                                              const platform::RunControl &control,
                                                              std::string &error);
    // The password given on the command line: the first line of passwordFile when one is named
    // (nothing, and why in error, when it can't be read), else the --password option (with a
    // warning on err), else $PDF_PASSWORD; nothing when none is given.
    static std::optional<platform::Password> given(const std::filesystem::path &passwordFile,
                                                   const std::string &password, bool onCommandLine,
                                                   const platform::RunControl &control,
                                                   std::FILE *err, std::string &error);
    // Whether a question can be put to the user: the process has a controlling terminal.
    static bool terminalAvailable();

private:
    std::optional<platform::Password> askOnTerminal(const std::filesystem::path &pdf,
                                                    bool wrongBefore) const;

    std::optional<platform::Password> m_given;
    bool m_ask;
};

} // namespace tt::cli
