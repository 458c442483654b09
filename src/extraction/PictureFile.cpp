/*
 * Turns a decoded picture into a file on disk. The component count picks the format, which settles
 * both the extension and the writer called later. The name is then claimed by creating an empty
 * file, and the writer is handed that path to fill. A failed write removes the claimed file again,
 * so a returned path means the writer reported success.
 */
#include "extraction/PictureFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "extraction/PDFMgmtcls.h"

namespace fs = std::filesystem;

namespace tt::extraction {

std::string PictureFile::baseName(const std::string &stem, ExtractedPicture::Kind kind, int number,
                                  const std::string &extension) {
    // The longest result, "-image-" with an 11-character int, the dot and the terminator, takes 20
    // bytes. The dot is added here, so extension comes without one.
    char digits[32];
    if (kind == ExtractedPicture::Kind::Page)
        std::snprintf(digits, sizeof digits, "-page-%03d.", number);
    else
        std::snprintf(digits, sizeof digits, "-image-%04d.", number);
    return stem + digits + extension;
}

std::string PictureFile::extensionFor(const PixmapView &pixmap) {
    return (pixmap.n == 1 || pixmap.n == 2 || pixmap.n == 4) ? "png" : "pam";
}

std::optional<fs::path> PictureFile::reserveFreeName(const fs::path &folder,
                                                     const std::string &name) {
    const fs::path plain(name);
    const std::string stem = plain.stem().string();
    const std::string extension = plain.extension().string();
    for (int suffix = 0; suffix < 100000; ++suffix) {
        // For "report-image-0012.png", suffix 1 gives "report-image-0012-1.png"; extension already
        // holds its dot here.
        const fs::path candidate =
            folder / (suffix == 0 ? name : stem + "-" + std::to_string(suffix) + extension);
        // O_EXCL takes the name or fails if anything, a link included, is there already.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another try; an error such as a missing folder would meet the
        // next suffix too.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> PictureFile::write(const ExtractedPicture &picture, const fs::path &folder,
                                           const std::string &stem) {
    const std::string extension = extensionFor(picture.pixmap);
    const std::optional<fs::path> path =
        reserveFreeName(folder, baseName(stem, picture.kind, picture.number, extension));
    if (!path) {
        std::fprintf(stderr, "+ PictureFile: write(): cannot create a file in '%s'\n",
                     folder.c_str());
        return std::nullopt;
    }
    // Alpha is kept where the PNG format has room for it; a PAM drops the last component
    // only when there is one beyond the four a PNG could have taken.
    const std::int32_t result =
        extension == "png" ? CPDFMgmtcls::write_png(picture.pixmap, *path, true)
                           : CPDFMgmtcls::write_pam(picture.pixmap, *path, picture.pixmap.n <= 4);
    // The reserved file exists even if the writer produced nothing, so it has to go on any
    // failure.
    if (result != 0) {
        ::unlink(path->c_str());
        return std::nullopt;
    }
    return path;
}

} // namespace tt::extraction
