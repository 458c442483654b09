#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/ColourContext.h"
#include "imaging/ColourProfile.h"
#include "imaging/SrgbTransform.h"

struct fz_colorspace;
struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace tt::platform {
class MemoryBudget;
}

namespace tt::extraction {

// How an image's samples become the record's RGB.
enum class ColourMode {
    // Through ICC profiles: an image's own, the document's output intent, the system's CMYK
    // profile.
    Managed,
    // The PDF library's own formula, profile-less (cyan as 00FFFF).
    Plain,
};

// A profile with the transforms to sRGB made from it so far, each made once and shared by every
// thread that converts with it.
class ProfileTransforms {
public:
    explicit ProfileTransforms(std::shared_ptr<const imaging::ColourProfile> profile)
        : m_profile(std::move(profile)) {}

    const imaging::ColourProfile &profile() const { return *m_profile; }
    // The transform for layout and options; null when lcms2 can't make it.
    std::shared_ptr<const imaging::SrgbTransform>
    transform(imaging::SrgbTransform::Layout layout, imaging::ConversionOptions options,
              imaging::SrgbTransform::Evaluation evaluation) const;

private:
    std::shared_ptr<const imaging::ColourProfile> m_profile;
    mutable std::mutex m_mutex;
    // By layout and options; a null entry is a transform that could not be made.
    mutable std::map<unsigned, std::shared_ptr<const imaging::SrgbTransform>> m_made;
};

// What turns one image's samples into sRGB: the profile its samples are in and how to carry
// them across. Empty: the library's own conversion.
struct ColourPlan {
    // Images of fewer pixels have each colour worked out directly: making the table of a CMYK
    // transform costs about what converting this many pixels directly does.
    static constexpr std::int64_t kDirectBelowPixels = 16384;

    std::shared_ptr<const ProfileTransforms> source;
    imaging::ConversionOptions options;
    // The pixels of the whole image (as its dictionary says), which choose how its colours are
    // worked out, so that every band of it takes the same way; 0: those of the pixmap converted.
    std::int64_t imagePixels = 0;
    // Separation and DeviceN: the samples are first taken into the alternate space by the
    // library's tint transform, and source is the alternate's profile.
    bool throughAlternate = false;
    // Lab: the profile reads the samples as stored, so the image is decoded without the
    // library's own Lab decode (withStoredLabSamples).
    bool storedLabSamples = false;

    explicit operator bool() const { return source != nullptr; }
    // The transform for layout and a conversion of pixels pixels (imagePixels when set), or
    // null.
    std::shared_ptr<const imaging::SrgbTransform> transform(imaging::SrgbTransform::Layout layout,
                                                            std::int64_t pixels) const;
};

// The colour of one open document: which profile the samples of each of its images are in. An
// image in an ICC-based space is read through its embedded profile; DeviceGray, DeviceRGB and
// DeviceCMYK through the document's output intent where its profile has their number of
// components; DeviceCMYK otherwise through the system's CMYK profile, and without it by the
// library's formula. The profiles of the file are outside input: they are parsed in a context
// that charges the run's memory budget, and one that does not parse is left out (the image then
// converts as its alternate space would). Safe from any thread; the document itself is read
// only by the calls that take it, under the caller's lock.
class ImageColour {
public:
    // The system's CMYK profile (Ghostscript's, of Debian's libgs-common), read at run time;
    // the environment variable PDF_IMAGE_EXTRACTOR_CMYK_PROFILE names another.
    static constexpr const char *kSystemCmykProfile =
        "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    static std::string systemCmykProfilePath();

    ImageColour(ColourMode mode, platform::MemoryBudget *budget);
    ~ImageColour();
    ImageColour(const ImageColour &) = delete;
    ImageColour &operator=(const ImageColour &) = delete;

    ColourMode mode() const { return m_mode; }
    // The context the document's profiles are parsed in, charged to the run's bound.
    const imaging::ColourContext &context() const { return m_context; }

    // Reads doc's output intent. Call once, after the document opened.
    void readOutputIntent(fz_context *ctx, pdf_document *doc);
    // The plan for the image dictionary image of doc: its /ColorSpace (an Indexed space's base),
    // its /Intent. No call throws.
    ColourPlan forImage(fz_context *ctx, pdf_document *doc, pdf_obj *image);
    // forImage of image object num.
    ColourPlan forImageNumber(fz_context *ctx, pdf_document *doc, int num);
    // The plan for samples in the library's colour space cs, as an inline image has them; an
    // Indexed space's base is taken.
    ColourPlan forColorspace(fz_context *ctx, fz_colorspace *cs,
                             imaging::ConversionOptions options = {});
    // The plan for a PDF colour-space object (a name or an array), as forImage takes it.
    // An image's /Decode array gives a Lab image's samples their values (decode; null for
    // none).
    ColourPlan forColorspaceObject(fz_context *ctx, pdf_document *doc, pdf_obj *cs,
                                   imaging::ConversionOptions options, pdf_obj *decode = nullptr);

    // Whether a CMYK image of this process went by the formula because the system's CMYK
    // profile could not be read; the command line says so once.
    static bool cmykProfileMissed() { return s_cmykMissed.load(std::memory_order_relaxed); }

private:
    // The plan for a device space of components (1, 3, 4) components.
    ColourPlan forDevice(int components, imaging::ConversionOptions options);
    // The profile of an ICCBased stream, parsed once per object.
    std::shared_ptr<const ProfileTransforms> embedded(fz_context *ctx, pdf_obj *stream, int n);
    // The profile of a CIE-based space (Lab, CalRGB, CalGray), made once per set of numbers.
    std::shared_ptr<const ProfileTransforms> cieBased(fz_context *ctx, pdf_obj *space,
                                                      pdf_obj *decode);

    const ColourMode m_mode;
    imaging::ColourContext m_context;
    std::shared_ptr<const ProfileTransforms> m_outputIntent;
    std::mutex m_mutex;
    // By stream object number; a null entry is a profile that did not parse.
    std::map<int, std::shared_ptr<const ProfileTransforms>> m_embedded;
    // By CieSpace::key(); a null entry is a space whose numbers make no profile.
    std::map<std::string, std::shared_ptr<const ProfileTransforms>> m_cieBased;

    static std::atomic<bool> s_cmykMissed;
};

} // namespace tt::extraction
