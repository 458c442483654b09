#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Result.h"

namespace tt::platform {

// Puts new content in the place of a file at once: the bytes go to a new file of a random name
// in the target's own folder, made with O_CREAT | O_EXCL and mode 0600 (so no file or link
// planted under a name known in advance is ever opened, and no one else reads it half-written),
// which then takes the target's permissions and is renamed over it. A reader sees the old file
// or the new one, never a mix. O_TMPFILE would need no name at all, but NFS, where shared
// pipelines keep such files, has none.
class FileReplacement {
public:
    static Result<void> replace(const std::filesystem::path &target, std::string_view bytes);
};

} // namespace tt::platform
