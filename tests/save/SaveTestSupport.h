#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

#include "imaging/Pixmap.h"

namespace tt::test {

// A pixmap that owns its samples, built the way the PDF library hands them over: colour
// premultiplied by alpha.
struct OwnedPixmap {
    int w = 0;
    int h = 0;
    int n = 0;
    std::int64_t stride = 0;
    std::vector<std::uint8_t> samples;

    imaging::PixmapView view() const;
    // Bytes from row to row; a stride of 0 means packed rows.
    std::int64_t rowStride() const { return stride ? stride : static_cast<std::int64_t>(w) * n; }
    // The pixel as it should look laid over white, as RGB.
    void expectedOverWhite(int x, int y, std::uint8_t rgb[3]) const;
    std::uint8_t alpha(int x, int y) const;
};

// Colour gradients, gray ramps and alpha patterns with every case the encoders treat apart.
OwnedPixmap makeRgbaPixmap(int w, int h, bool withTransparency, int padding = 0);
OwnedPixmap makeGrayPixmap(int w, int h, bool withAlpha);

// Mean and largest per-channel difference between a decoded picture and the source laid over
// white (a see-through decoded pixel counts as white).
struct PixelDifference {
    double mean = 0;
    int max = 0;
};
PixelDifference compareOverWhite(const QImage &decoded, const OwnedPixmap &source);

// Every entry of the folder, hidden ones included.
std::vector<std::string> folderEntries(const std::filesystem::path &folder);

// A tmpfs mounted for one test (needs root); unmounted when the object goes.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path &where, const std::string &size, bool readOnly = false);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    bool mounted() const { return m_mounted; }
    // Makes the mounted file system read-only from now on.
    bool remountReadOnly();
    // Why the mount could not be made.
    const std::string &why() const { return m_why; }

private:
    std::filesystem::path m_where;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace tt::test
