/*
 * Settles on one password by taking the first source that is present. That choice is final: a
 * password file that can't be read ends in an error, not in a try of the next source.
 */
#include "cli/PasswordSources.h"

#include <cstdlib>

#include "cli/TerminalPasswords.h"
#include "platform/RunControl.h"

namespace tt::cli {

platform::Result<std::optional<platform::Password>>
PasswordSources::given(const platform::RunControl &control, std::FILE *err) const {
    if (!file.empty()) {
        platform::Result<platform::Password> read =
            TerminalPasswords::readPasswordFile(file, control);
        if (!read)
            return read.error();
        return std::optional<platform::Password>(std::move(read.value()));
    }
    // The flag decides, not the text, so an empty --password still counts as given.
    if (optionGiven) {
        std::fprintf(err, "pdf-image-extractor: warning: a password given with --password "
                          "can be read by other users in the process list; use "
                          "--password-file or PDF_PASSWORD\n");
        return std::optional<platform::Password>(platform::Password(option));
    }
    // A variable set to nothing counts as not set.
    if (const char *variable = std::getenv("PDF_PASSWORD"); variable && *variable)
        return std::optional<platform::Password>(platform::Password(variable));
    return std::optional<platform::Password>();
}

} // namespace tt::cli
