#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tt::extraction {

// A file written in one go that is either there complete or not at all.
//
// A regular target (or a missing one) is written under a hidden temporary name in the same
// folder and renamed over the target only when every write and the close succeeded, so a
// full disk never leaves a truncated picture behind and an old file survives a failed
// rewrite. A target that exists and is not a regular file (a device such as /dev/null) is
// written in place. Every write and the close are checked; the first failure is kept.
class OutputFile {
public:
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile(); // discards the file when it was not committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates the file. False (with error()) when it cannot be created.
    bool open();
    // Buffers the bytes; false once any write has failed.
    bool write(const void *data, std::size_t size);
    bool put(std::uint8_t byte) {
        if (m_buffer.size() < kBufferSize) {
            m_buffer.push_back(byte);
            return m_error == 0;
        }
        return write(&byte, 1);
    }
    // Flushes, closes and moves the file into place. False when anything failed; then
    // nothing of it is left on disk.
    bool commit();
    // Removes what was written so far.
    void discard();

    // errno of the first failure, 0 while none.
    int error() const { return m_error; }
    const std::filesystem::path &target() const { return m_target; }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    bool flush();
    bool writeAll(const void *data, std::size_t size);

    std::filesystem::path m_target;
    std::filesystem::path m_temporary; // empty when writing in place
    std::vector<std::uint8_t> m_buffer;
    int m_fd = -1;
    int m_error = 0;
    bool m_committed = false;
};

} // namespace tt::extraction
