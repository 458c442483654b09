#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace tt::platform {

class RunControl;

// The text of an input the user names beside the PDFs (a list of files, a password file): a
// regular file, a pipe or a named pipe, as `<(find ...)` and `<(pass ...)` give them; "-" is
// standard input. A folder or a device is refused. Nothing blocks: the file is opened
// without waiting for a writer and read only when poll says so, with the run's stop checked
// between waits, so a pipe whose writer never comes or never ends keeps no run.
class NamedInput {
public:
    struct Limits {
        // More than this is refused: the input is outside data like any other.
        std::size_t maxBytes = std::size_t{1} << 20;
        // Reads no further than the first line end (which stays in the text).
        bool firstLineOnly = false;
    };

    // The text, or a sentence that names the input as what says (such as "the list") and
    // tells why not: it is a folder or a device, the system refused it, it is too long, or a
    // stop was requested while it was read.
    static Result<std::string> read(const std::filesystem::path &path, std::string_view what,
                                    const RunControl &control, const Limits &limits);
};

} // namespace tt::platform
