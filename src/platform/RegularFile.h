#pragma once

#include <filesystem>

#include "platform/Result.h"

namespace tt::platform {

// A file opened for reading only when it is a regular file. Opening a named pipe blocks until
// a writer comes, and a device may never end, so the file is opened without blocking, its
// type checked on the open descriptor (a check of the name before opening could be raced by
// a rename) and only then switched back to ordinary blocking reads.
class RegularFile {
public:
    // The descriptor (close-on-exec, owned by the caller), or why not in a sentence naming the
    // file, with the system's error number (0 when the file opened but is no regular file).
    static Result<int> open(const std::filesystem::path &path);
};

} // namespace tt::platform
