#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tt::imaging {

class ColourProfile;

// The ICC rendering intents, numbered as ICC and PDF's /Intent number them.
enum class RenderingIntent : std::uint8_t {
    Perceptual = 0,
    RelativeColorimetric = 1,
    Saturation = 2,
    AbsoluteColorimetric = 3,
};

// How samples are carried across: relative colorimetric with black point compensation unless
// an image asks otherwise, as print-minded readers convert.
struct ConversionOptions {
    RenderingIntent intent = RenderingIntent::RelativeColorimetric;
    bool blackPointCompensation = true;
};

// Turns 8-bit samples in a profile's space into sRGB: three bytes a pixel, or one byte of
// sRGB-encoded gray for a gray source that stays gray. An alpha byte after each pixel is carried
// over where both sides have one (premultiplied colour in and out, as the PDF library holds
// pixmaps); a target's alpha byte without a source's is left as it is. One transform serves any
// number of threads at once: it keeps no cache between calls. It lives in its profile's context,
// which must outlive it.
class SrgbTransform {
public:
    enum class Output { Rgb, Gray };
    struct Layout {
        Output output = Output::Rgb;
        // One alpha byte after each pixel of the source, of the target.
        bool sourceAlpha = false;
        bool targetAlpha = false;
    };

    // How each colour is worked out. Tabulated: lcms2's usual optimised transform, a grid of the
    // colours the profiles give, sampled when it is made (tens of milliseconds for CMYK) and
    // interpolated per pixel. Direct: every colour through the profiles themselves, ten times
    // the cost a pixel and nothing to make first: the better choice for a palette or a small
    // image, and the more exact one.
    enum class Evaluation { Tabulated, Direct };
    // Grid points a side of a four-component table. lcms2's own choice, 17, takes 17^4 colours
    // through the profiles, some 35 ms a table; 13 takes a third of them, and what it adds to
    // the difference from the profiles' own colours stays a fraction of what an eye sees.
    static constexpr int kCmykGridPoints = 13;

    // None when lcms2 can't link the profile to sRGB (a broken table, the budget refused its
    // memory, a gray output asked of a colour profile).
    static std::shared_ptr<const SrgbTransform>
    create(const ColourProfile &from, Layout layout, ConversionOptions options = {},
           Evaluation evaluation = Evaluation::Tabulated);
    ~SrgbTransform();
    SrgbTransform(const SrgbTransform &) = delete;
    SrgbTransform &operator=(const SrgbTransform &) = delete;

    // Converts count pixels from src (sourceBytes() each) to dst (targetBytes() each). The two
    // must not overlap.
    void convert(const std::uint8_t *src, std::uint8_t *dst, std::size_t count) const;
    // The same over height rows of width pixels, each row starting stride bytes after the last.
    void convertRows(const std::uint8_t *src, std::ptrdiff_t srcStride, std::uint8_t *dst,
                     std::ptrdiff_t dstStride, int width, int height) const;

    int sourceBytes() const { return m_sourceBytes; }
    int targetBytes() const { return m_targetBytes; }

private:
    SrgbTransform() = default;
    // convertRows for four samples a pixel without alpha, recalling the colours met before.
    void convertRecalling(const std::uint8_t *src, std::ptrdiff_t srcStride, std::uint8_t *dst,
                          std::ptrdiff_t dstStride, int width, int height) const;

    void *m_handle = nullptr;
    int m_sourceBytes = 0;
    int m_targetBytes = 0;
    // Four samples a pixel and no alpha: the colours met are recalled, not computed again.
    bool m_recalls = false;
};

} // namespace tt::imaging
