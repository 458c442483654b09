#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace tt::platform {

// Puts new content in the place of a file at once: the bytes go to a new file of a random name
// in the target's own folder, made with O_CREAT | O_EXCL and mode 0600 (so no file or link
// planted under a name known in advance is ever opened, and no one else reads it half-written),
// which then takes the target's permissions and is renamed over it. A reader sees the old file
// or the new one, never a mix. O_TMPFILE would need no name at all, but NFS, where shared
// pipelines keep such files, has none. Written in pieces, so that content of any size passes
// through a small buffer; a replacement never committed is removed when it goes.
class FileReplacement {
public:
    static Result<FileReplacement> begin(const std::filesystem::path &target);
    // The whole content at once.
    static Result<void> replace(const std::filesystem::path &target, std::string_view bytes);

    FileReplacement(FileReplacement &&other) noexcept;
    FileReplacement &operator=(FileReplacement &&) = delete;
    FileReplacement(const FileReplacement &) = delete;
    ~FileReplacement();

    // False once a write has failed; commit() then says why.
    bool write(std::string_view bytes);
    Result<void> commit();

private:
    FileReplacement(std::filesystem::path target, int folder, std::string temporary, int fd);
    bool flush();
    void discard();

    std::filesystem::path m_target;
    int m_folder = -1;
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0;
    std::string m_buffer;
};

} // namespace tt::platform
