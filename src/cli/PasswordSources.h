#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Password.h"
#include "platform/Result.h"

namespace tt::platform {
class RunControl;
}

namespace tt::cli {

// Where the password of locked files may come from on the command line, and the one order in
// which every subcommand tries them.
struct PasswordSources {
    // --password-file: its first line is the password.
    std::filesystem::path file;
    // --password: accepted, but other users see it in the process list.
    std::string option;
    bool optionGiven = false;

    // The password given: the first line of file when one is named (an error when it can't be
    // read), else the --password option (with a warning on err), else $PDF_PASSWORD; nothing
    // when none is given.
    platform::Result<std::optional<platform::Password>> given(const platform::RunControl &control,
                                                              std::FILE *err) const;
};

} // namespace tt::cli
