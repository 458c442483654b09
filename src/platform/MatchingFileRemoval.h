#pragma once

#include <filesystem>
#include <string_view>

#include "platform/FolderDescriptor.h"
#include "platform/Result.h"

namespace tt::platform {

// Removes a file below a folder only while it still holds the bytes of a known SHA-256: what a
// program wrote and recorded goes, and whatever took its name since stays. The path is walked
// from the folder's descriptor without following a link (see FolderDescriptor), the file itself
// opened without following one, and the name removed from the folder that holds it (unlinkat)
// only while it still names the file whose bytes were digested.
class MatchingFileRemoval {
public:
    enum class Outcome {
        Removed,
        Missing,      // no such name: nothing to do
        OtherContent, // the name holds other bytes, or another file took it meanwhile
    };

    // Refused, with the reason: an absolute path, "..", a link anywhere on the path or as the
    // file itself, a name that is no regular file.
    static Result<Outcome> remove(const FolderDescriptor &folder,
                                  const std::filesystem::path &relative, std::string_view sha256);
};

} // namespace tt::platform
