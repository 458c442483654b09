#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tt::recovery {

// A plain file descriptor with the few operations recovery needs. Errors are results.
class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile &) = delete;
    BinaryFile &operator=(const BinaryFile &) = delete;

    // Opens an existing regular file for reading; a named pipe, device or folder is refused
    // without blocking.
    bool openForReading(const std::filesystem::path &path);
    // Creates the file, or empties an existing one, for reading and writing. Only the owner
    // may read the new file, and a symbolic link in the last component is refused, so a
    // planted link in the working folder cannot redirect the output.
    bool createForWriting(const std::filesystem::path &path);

    bool isOpen() const { return m_fd >= 0; }
    // Whether the open file is a regular file, and its size in bytes.
    bool regularFileSize(std::uint64_t &size) const;
    // Reads until count bytes arrived or the file ends; returns the number of bytes read, or
    // -1 on a read error.
    std::int64_t readUpTo(char *buffer, std::size_t count);
    // Writes all count bytes; false on any error.
    bool writeAll(const char *data, std::size_t count);
    // Closes the file; false when the system reported an error (a late write error included).
    bool close();

private:
    int m_fd = -1;
};

} // namespace tt::recovery
