// The colour difference between a reference render and an extracted picture, as CIE76 delta E in
// Lab (D50), over every pixel: bench/colour-vs-peers.sh sets each extractor's picture beside
// Ghostscript's render of the same image.
//     colour_delta_e REFERENCE PICTURE
// prints "MEAN P95 MAX", or one word saying why no figure: "size" (the pictures differ in size),
// "unreadable". The picture is read as a colour-managed viewer shows it: a PNG's iCCP or a
// JPEG's APP2 profile applies, else sRGB. A CMYK picture without a profile (a CMYK JPEG, a PAM)
// is shown by the plain formula, as viewers without colour management show it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QImage>
#include <lcms2.h>
#include <zlib.h>

namespace {

std::string readAll(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t be32(const unsigned char *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The ICC profile a PNG (iCCP) or a JPEG (APP2 ICC_PROFILE) carries, or empty.
std::string embeddedProfile(const std::string &file) {
    const auto *b = reinterpret_cast<const unsigned char *>(file.data());
    if (file.size() > 8 && file.compare(1, 3, "PNG") == 0) {
        for (std::size_t at = 8; at + 12 <= file.size();) {
            const std::uint32_t length = be32(b + at);
            if (length > file.size() - at - 12)
                break;
            if (file.compare(at + 4, 4, "iCCP") == 0) {
                const std::string data = file.substr(at + 8, length);
                const std::size_t name = data.find('\0');
                if (name == std::string::npos || name + 2 > data.size())
                    return {};
                std::string profile(16 << 20, '\0');
                uLongf size = profile.size();
                if (uncompress(reinterpret_cast<Bytef *>(profile.data()), &size,
                               reinterpret_cast<const Bytef *>(data.data() + name + 2),
                               data.size() - name - 2) != Z_OK)
                    return {};
                profile.resize(size);
                return profile;
            }
            if (file.compare(at + 4, 4, "IDAT") == 0)
                break;
            at += 12 + length;
        }
        return {};
    }
    if (file.size() > 4 && b[0] == 0xFF && b[1] == 0xD8) {
        std::string profile;
        for (std::size_t at = 2; at + 4 <= file.size() && b[at] == 0xFF;) {
            const int marker = b[at + 1];
            if (marker == 0xDA || marker == 0xD9)
                break;
            const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
            if (marker == 0xE2 && length > 16 && at + 2 + length <= file.size() &&
                file.compare(at + 4, 12, std::string("ICC_PROFILE\0", 12)) == 0)
                profile += file.substr(at + 18, length - 16);
            at += 2 + length;
        }
        return profile;
    }
    return {};
}

struct Picture {
    int w = 0, h = 0;
    int n = 3;                    // 1 gray, 3 RGB
    std::vector<std::uint8_t> px; // n bytes a pixel
    std::string profile;          // empty: sRGB
};

// A PAM or PNM as written by the peers: gray, RGB or CMYK (the plain formula), alpha dropped.
bool readPam(const std::string &file, Picture &pic) {
    if (file.compare(0, 3, "P7\n") != 0)
        return false;
    std::size_t at = 3;
    int depth = 0, maxval = 255;
    std::string tuple;
    while (at < file.size()) {
        const std::size_t end = file.find('\n', at);
        if (end == std::string::npos)
            return false;
        const std::string line = file.substr(at, end - at);
        at = end + 1;
        if (line == "ENDHDR")
            break;
        std::sscanf(line.c_str(), "WIDTH %d", &pic.w);
        std::sscanf(line.c_str(), "HEIGHT %d", &pic.h);
        std::sscanf(line.c_str(), "DEPTH %d", &depth);
        std::sscanf(line.c_str(), "MAXVAL %d", &maxval);
        if (line.rfind("TUPLTYPE ", 0) == 0)
            tuple = line.substr(9);
    }
    const bool cmyk = depth >= 4 && tuple.find("CMYK") != std::string::npos;
    if (pic.w <= 0 || pic.h <= 0 || depth <= 0 || maxval != 255 ||
        file.size() - at < std::size_t(pic.w) * pic.h * depth)
        return false;
    pic.n = depth <= 2 ? 1 : 3;
    pic.px.resize(std::size_t(pic.w) * pic.h * pic.n);
    const auto *s = reinterpret_cast<const unsigned char *>(file.data() + at);
    for (std::size_t i = 0; i < std::size_t(pic.w) * pic.h; ++i, s += depth) {
        std::uint8_t *d = &pic.px[i * pic.n];
        if (pic.n == 1)
            d[0] = s[0];
        else if (cmyk)
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<std::uint8_t>(255 - std::min(255, s[k] + s[3]));
        else
            std::memcpy(d, s, 3);
    }
    return true;
}

bool readPicture(const char *path, Picture &pic) {
    const std::string file = readAll(path);
    if (file.empty())
        return false;
    if (readPam(file, pic))
        return true;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar *>(file.data()),
                            static_cast<int>(file.size())))
        return false;
    pic.profile = embeddedProfile(file);
    if (!pic.profile.empty()) {
        cmsHPROFILE p = cmsOpenProfileFromMem(pic.profile.data(), pic.profile.size());
        const bool gray = p && cmsGetColorSpace(p) == cmsSigGrayData;
        const bool rgb = p && cmsGetColorSpace(p) == cmsSigRgbData;
        if (p)
            cmsCloseProfile(p);
        if (!gray && !rgb)
            pic.profile.clear();
        pic.n = gray ? 1 : 3;
    } else {
        pic.n = image.isGrayscale() && image.depth() <= 16 ? 1 : 3;
    }
    image = image.convertToFormat(pic.n == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    pic.w = image.width();
    pic.h = image.height();
    pic.px.resize(std::size_t(pic.w) * pic.h * pic.n);
    for (int y = 0; y < pic.h; ++y)
        std::memcpy(&pic.px[std::size_t(y) * pic.w * pic.n], image.constScanLine(y),
                    std::size_t(pic.w) * pic.n);
    return true;
}

// A picture with a profile as a colour-managed viewer shows it on an sRGB screen: through the
// profile into sRGB (relative colorimetric, black point compensation, as the reference render),
// colours beyond sRGB clipped as the screen clips them.
Picture shownInSrgb(const Picture &pic) {
    cmsHPROFILE from = cmsOpenProfileFromMem(pic.profile.data(), pic.profile.size());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        from ? cmsCreateTransform(from, pic.n == 1 ? TYPE_GRAY_8 : TYPE_RGB_8, srgb, TYPE_RGB_8,
                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION)
             : nullptr;
    Picture shown;
    shown.w = pic.w;
    shown.h = pic.h;
    shown.n = 3;
    shown.px.resize(std::size_t(pic.w) * pic.h * 3);
    if (t) {
        cmsDoTransform(t, pic.px.data(), shown.px.data(),
                       static_cast<cmsUInt32Number>(std::size_t(pic.w) * pic.h));
        cmsDeleteTransform(t);
    }
    if (from)
        cmsCloseProfile(from);
    cmsCloseProfile(srgb);
    return shown;
}

std::vector<cmsCIELab> toLab(const Picture &given) {
    const Picture pic = given.profile.empty() ? given : shownInSrgb(given);
    cmsHPROFILE from = cmsCreate_sRGBProfile();
    std::vector<std::uint8_t> rgb;
    const std::uint8_t *src = pic.px.data();
    cmsUInt32Number format = pic.n == 1 ? TYPE_GRAY_8 : TYPE_RGB_8;
    if (pic.n == 1) {
        // Gray without a profile is sRGB's gray: expand it so that it takes sRGB's curve.
        rgb.resize(pic.px.size() * 3);
        for (std::size_t i = 0; i < pic.px.size(); ++i)
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = pic.px[i];
        src = rgb.data();
        format = TYPE_RGB_8;
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(from, format, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<cmsCIELab> out(std::size_t(pic.w) * pic.h);
    if (t)
        cmsDoTransform(t, src, out.data(), static_cast<cmsUInt32Number>(out.size()));
    if (t)
        cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(from);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: colour_delta_e REFERENCE PICTURE\n");
        return 2;
    }
    Picture ref, pic;
    if (!readPicture(argv[1], ref) || !readPicture(argv[2], pic)) {
        std::printf("unreadable\n");
        return 0;
    }
    if (ref.w != pic.w || ref.h != pic.h) {
        std::printf("size\n");
        return 0;
    }
    const std::vector<cmsCIELab> a = toLab(ref), b = toLab(pic);
    std::vector<double> de(a.size());
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += de[i] = cmsDeltaE(&a[i], &b[i]);
    std::sort(de.begin(), de.end());
    const double p95 = de[std::min(de.size() - 1, static_cast<std::size_t>(de.size() * 0.95))];
    std::printf("%.1f %.1f %.1f\n", sum / de.size(), p95, de.back());
    return 0;
}
