#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "extraction/PassObserver.h"

namespace tt::extraction {

// Keeps one picture of a pass as a file in a folder, under the program's names:
// "<stem>-page-<NNN>.png" for a page render (page number, at least three digits) and
// "<stem>-image-<NNNN>.png" or ".pam" for an image (object number, at least four digits).
// An existing file is never overwritten: the next free name "<name>-1.png", "<name>-2.png",
// ... is taken instead, reserved atomically, so parallel jobs writing into one folder never
// collide.
class PictureFile {
public:
    // The name without a collision suffix, e.g. "report-image-0012.png".
    static std::string baseName(const std::string &stem, ExtractedPicture::Kind kind, int number,
                                const std::string &extension);
    // "png" for pixmaps of 1, 2 or 4 components, "pam" for any other.
    static std::string extensionFor(const PixmapView &pixmap);

    // Creates an empty file under the first free name for name in folder and returns its
    // path; nothing when the folder can't take a file.
    static std::optional<std::filesystem::path> reserveFreeName(const std::filesystem::path &folder,
                                                                const std::string &name);

    // Writes picture into folder under a free name; the path written, or nothing (with a
    // trace line from the writer) when it failed, in which case no file is left.
    static std::optional<std::filesystem::path> write(const ExtractedPicture &picture,
                                                      const std::filesystem::path &folder,
                                                      const std::string &stem);
};

} // namespace tt::extraction
