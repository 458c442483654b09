/*
 * Builds synthetic source pictures for the save tests, measures decoded pictures against them,
 * lists folders and mounts small tmpfs file systems. Both makers fill an OwnedPixmap with colour
 * already multiplied by alpha, taking the transparent cases from one shared pattern.
 * compareOverWhite then asks that pixmap for each pixel as it should look over white and collects
 * the differences. TmpfsMount stands apart: a failed mount throws no error of its own but leaves a
 * reason to read, so mounted() has to be asked first.
 */
#include "SaveTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace tt::test {

// The view borrows the samples, so it holds only while this pixmap lives and its vector is not
// resized.
imaging::PixmapView OwnedPixmap::view() const {
    imaging::PixmapView v;
    v.w = w;
    v.h = h;
    v.n = n;
    v.stride = stride;
    v.colorspace = n >= 4 ? "DeviceRGB" : (n == 2 ? "DeviceGray" : "");
    v.samples = samples.data();
    return v;
}

std::uint8_t OwnedPixmap::alpha(int x, int y) const {
    if (n == 1)
        return 255;
    // Alpha is the last component of a pixel: offset 3 when n is 4, offset 1 when n is 2.
    return samples[static_cast<std::size_t>(y * rowStride() + x * n + n - 1)];
}

void OwnedPixmap::expectedOverWhite(int x, int y, std::uint8_t rgb[3]) const {
    const std::uint8_t *p = samples.data() + y * rowStride() + x * n;
    std::uint8_t a = alpha(x, y);
    for (int k = 0; k < 3; ++k) {
        int c = n >= 3 ? p[k] : p[0];
        // The colour is already multiplied by alpha, so white adds just 255 - a. Gray 200 at alpha
        // 128 is stored as 100 and gives 100 + 127 = 227.
        rgb[k] = static_cast<std::uint8_t>(std::min(255, c + 255 - a));
    }
}

namespace {

std::uint8_t premultiply(int c, int a) {
    // Adding 127 before the division rounds to the nearest value instead of down.
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// Alpha pattern: a fully transparent block in the top-left corner, a half-transparent band,
// opaque elsewhere.
int alphaAt(int x, int y, int w, int h) {
    if (x < w / 4 && y < h / 4)
        return 0;
    // The band is at least one row high: with h = 4, h / 8 is 0 and row 2 alone is half
    // transparent.
    if (y >= h / 2 && y < h / 2 + std::max(1, h / 8))
        return 128;
    return 255;
}

} // namespace

OwnedPixmap makeRgbaPixmap(int w, int h, bool withTransparency, int padding) {
    OwnedPixmap p;
    p.w = w;
    p.h = h;
    p.n = 4;
    p.stride = static_cast<std::int64_t>(w) * 4 + padding;
    // The loops overwrite pixels only, so padding bytes keep 0xEE and show up if a reader ignores
    // the stride.
    p.samples.assign(static_cast<std::size_t>(p.stride * h), 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = w > 1 ? x * 255 / (w - 1) : 200;
            int g = h > 1 ? y * 255 / (h - 1) : 100;
            int b = (x < w / 2) == (y < h / 2) ? 40 : 220;
            int a = withTransparency ? alphaAt(x, y, w, h) : 255;
            std::uint8_t *px = p.samples.data() + y * p.stride + x * 4;
            px[0] = premultiply(r, a);
            px[1] = premultiply(g, a);
            px[2] = premultiply(b, a);
            px[3] = static_cast<std::uint8_t>(a);
        }
    return p;
}

OwnedPixmap makeGrayPixmap(int w, int h, bool withAlpha) {
    OwnedPixmap p;
    p.w = w;
    p.h = h;
    p.n = withAlpha ? 2 : 1;
    p.stride = static_cast<std::int64_t>(w) * p.n;
    p.samples.assign(static_cast<std::size_t>(p.stride * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The largest x + y is w + h - 2, so the ramp ends at 255; the lower bound of 1 keeps
            // a 1x1 picture from dividing by zero.
            int v = (x + y) * 255 / std::max(1, w + h - 2);
            std::uint8_t *px = p.samples.data() + y * p.stride + x * p.n;
            if (withAlpha) {
                int a = alphaAt(x, y, w, h);
                px[0] = premultiply(v, a);
                px[1] = static_cast<std::uint8_t>(a);
            } else {
                px[0] = static_cast<std::uint8_t>(v);
            }
        }
    return p;
}

PixelDifference compareOverWhite(const QImage &decoded, const OwnedPixmap &source) {
    PixelDifference d;
    QImage image = decoded.convertToFormat(QImage::Format_ARGB32);
    long long sum = 0;
    long long count = 0;
    // The source sets the area compared, so the decoded picture must be at least as large.
    for (int y = 0; y < source.h; ++y)
        for (int x = 0; x < source.w; ++x) {
            std::uint8_t want[3];
            source.expectedOverWhite(x, y, want);
            QRgb got = image.pixel(x, y);
            // A format that keeps the transparency shows transparent pixels as see-through;
            // over white they are white.
            int gotRgb[3] = {qRed(got), qGreen(got), qBlue(got)};
            if (qAlpha(got) == 0)
                gotRgb[0] = gotRgb[1] = gotRgb[2] = 255;
            for (int k = 0; k < 3; ++k) {
                int diff = std::abs(gotRgb[k] - want[k]);
                sum += diff;
                ++count;
                d.max = std::max(d.max, diff);
            }
        }
    d.mean = count ? static_cast<double>(sum) / static_cast<double>(count) : 0;
    return d;
}

std::vector<std::string> folderEntries(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

TmpfsMount::TmpfsMount(const std::filesystem::path &where, const std::string &size, bool readOnly)
    : m_where(where) {
    if (::geteuid() != 0) {
        m_why = "mounting a tmpfs needs root";
        return;
    }
    std::filesystem::create_directories(where);
    std::string data = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", where.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, data.c_str()) != 0) {
        m_why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

bool TmpfsMount::remountReadOnly() {
    return m_mounted &&
           ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

TmpfsMount::~TmpfsMount() {
    // A detached unmount succeeds even while something still has a file open there.
    if (m_mounted)
        ::umount2(m_where.c_str(), MNT_DETACH);
}

} // namespace tt::test
