#pragma once

#include <filesystem>
#include <string>

namespace tt::platform {

// A file opened for reading only when it is a regular file. Opening a named pipe blocks until
// a writer comes, and a device may never end, so the file is opened without blocking, its
// type checked on the open descriptor (a check of the name before opening could be raced by
// a rename) and only then switched back to ordinary blocking reads.
struct RegularFile {
    // The descriptor (close-on-exec, owned by the caller), or -1.
    int fd = -1;
    // When fd is -1: the system's error number of the open, or 0 when the file was opened but
    // is no regular file.
    int error = 0;
    // When the file is no regular file: what it is ("a folder", "a named pipe", ...).
    std::string kind;

    // The file at path, opened as described above.
    static RegularFile open(const std::filesystem::path &path);
    // A sentence for the user saying why the file could not be opened, naming it.
    std::string failure(const std::filesystem::path &path) const;
};

} // namespace tt::platform
