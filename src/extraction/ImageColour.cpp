// This file implements the choice of the profile an image's samples are read in: embedded,
// the document's output intent, or the system's CMYK profile.
#include "extraction/ImageColour.h"

#include <cstdlib>
#include <string_view>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/CieSpaces.h"

namespace tt::extraction {

using imaging::ColourProfile;
using imaging::ConversionOptions;
using imaging::ProfileSpace;
using imaging::RenderingIntent;
using imaging::SrgbTransform;

// Raised in forDevice when four-component samples find neither a fitting output intent nor the
// system profile.
std::atomic<bool> ImageColour::s_cmykMissed{false};

namespace {

// Packs everything that tells two transforms of one profile apart into one number: flags in bits 0
// to 3, the intent from bit 4, direct evaluation in bit 8. Gray output with black point
// compensation, an intent of value 1 and direct evaluation gives 1 + 8 + 16 + 256 = 281. An intent
// value of 16 or more would run into bit 8 and mix up the cache.
unsigned layoutKey(SrgbTransform::Layout layout, ConversionOptions options,
                   SrgbTransform::Evaluation evaluation) {
    return (evaluation == SrgbTransform::Evaluation::Direct ? 256u : 0u) |
           (layout.output == SrgbTransform::Output::Gray ? 1u : 0u) |
           (layout.sourceAlpha ? 2u : 0u) | (layout.targetAlpha ? 4u : 0u) |
           (options.blackPointCompensation ? 8u : 0u) |
           (static_cast<unsigned>(options.intent) << 4);
}

// The system's CMYK profile, read once per process in a context of its own: it is no outside
// input, and every run of the process shares its transforms.
struct SystemCmyk {
    // Declared before the transforms, so it exists when the constructor reads the profile and is
    // destroyed after them.
    imaging::ColourContext context;
    std::shared_ptr<const ProfileTransforms> transforms;

    SystemCmyk() {
        std::shared_ptr<const ColourProfile> profile =
            ColourProfile::fromFile(context, ImageColour::systemCmykProfilePath());
        // A file that gives no profile, or one of another space, leaves the transforms null, which
        // forDevice takes as no CMYK profile at all.
        if (profile && profile->space() == ProfileSpace::Cmyk)
            transforms = std::make_shared<const ProfileTransforms>(std::move(profile));
    }
};

const std::shared_ptr<const ProfileTransforms> &systemCmyk() {
    // The language makes this initialisation run once even when threads arrive together. A failed
    // read is kept too: the file is not tried again in this process.
    static const SystemCmyk cmyk;
    return cmyk.transforms;
}

// The space a profile must have to stand in for device samples of this many components. The count
// alone is not enough: a three-component profile may be in a space other than RGB, and
// readOutputIntent turns such a one down.
ProfileSpace deviceSpace(int components) {
    switch (components) {
    case 1:
        return ProfileSpace::Gray;
    case 3:
        return ProfileSpace::Rgb;
    case 4:
        return ProfileSpace::Cmyk;
    default:
        return ProfileSpace::Other;
    }
}

// Reads the image's rendering intent; a missing entry, RelativeColorimetric or an unknown name
// leaves the default of ConversionOptions. It may throw as the library does, so it is called
// inside the caller's fz_try.
ConversionOptions optionsOf(fz_context *ctx, pdf_obj *image) {
    ConversionOptions options;
    const std::string_view intent = pdf_to_name(ctx, pdf_dict_get(ctx, image, PDF_NAME(Intent)));
    if (intent == "Perceptual")
        options.intent = RenderingIntent::Perceptual;
    else if (intent == "Saturation")
        options.intent = RenderingIntent::Saturation;
    else if (intent == "AbsoluteColorimetric")
        options.intent = RenderingIntent::AbsoluteColorimetric;
    return options;
}

} // namespace

std::shared_ptr<const SrgbTransform>
ProfileTransforms::transform(SrgbTransform::Layout layout, ConversionOptions options,
                             SrgbTransform::Evaluation evaluation) const {
    const unsigned key = layoutKey(layout, options, evaluation);
    // Held while the transform is made as well, so two threads asking for the same key don't build
    // it twice. The result is stored as it comes, null included, and a failed one is not tried
    // again.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_made.find(key);
    if (found != m_made.end())
        return found->second;
    std::shared_ptr<const SrgbTransform> made =
        SrgbTransform::create(*m_profile, layout, options, evaluation);
    m_made.emplace(key, made);
    return made;
}

std::shared_ptr<const SrgbTransform> ColourPlan::transform(SrgbTransform::Layout layout,
                                                           std::int64_t pixels) const {
    if (!source)
        return nullptr;
    // The whole image's count goes before the caller's. Otherwise the bands of a large image, each
    // below the threshold, would be evaluated directly while the image taken whole went through
    // the table, and the two could differ in their rounding.
    const std::int64_t counted = imagePixels > 0 ? imagePixels : pixels;
    return source->transform(layout, options,
                             counted < kDirectBelowPixels ? SrgbTransform::Evaluation::Direct
                                                          : SrgbTransform::Evaluation::Tabulated);
}

// A variable set to an empty string counts as not set. systemCmyk asks for the path once, so a
// later change of the variable has no effect on the profile in use.
std::string ImageColour::systemCmykProfilePath() {
    const char *named = std::getenv("PDF_IMAGE_EXTRACTOR_CMYK_PROFILE");
    return named && *named ? std::string(named) : std::string(kSystemCmykProfile);
}

ImageColour::ImageColour(ColourMode mode, platform::MemoryBudget *budget)
    : m_mode(mode), m_context(budget) {}

ImageColour::~ImageColour() = default;

// Sets the profile that forDevice prefers to all others. The member is written here and read there
// without the mutex, so this must be done before threads share the object.
void ImageColour::readOutputIntent(fz_context *ctx, pdf_document *doc) {
    if (m_mode != ColourMode::Managed || !doc)
        return;
    std::shared_ptr<const ProfileTransforms> found;
    fz_try(ctx) {
        pdf_obj *intents = pdf_dict_get(
            ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(OutputIntents));
        // The first intent whose profile reads; the array's length is the file's word, but
        // each entry is looked at once.
        const int count = pdf_array_len(ctx, intents);
        for (int i = 0; i < count && !found; ++i) {
            pdf_obj *profile =
                pdf_dict_get(ctx, pdf_array_get(ctx, intents, i), PDF_NAME(DestOutputProfile));
            // The 0 accepts a profile of any number of components; whether its space fits that
            // number is checked after the loop.
            if (pdf_is_stream(ctx, profile))
                found = embedded(ctx, profile, 0);
        }
    }
    fz_catch(ctx) {
        found = nullptr;
    }
    // Only the first profile that reads is checked: when it fails here, the later intents are not
    // looked at and the document counts as having none.
    if (found && deviceSpace(found->profile().components()) != found->profile().space())
        found = nullptr;
    m_outputIntent = std::move(found);
}

// Gives the transforms of a profile stream, cached by object number; n is the number of components
// the caller needs, 0 for any. The cache keeps the profile whatever n was: one of three components
// asked for with n = 4 returns null, and a later call with n = 3 still finds it.
std::shared_ptr<const ProfileTransforms> ImageColour::embedded(fz_context *ctx, pdf_obj *stream,
                                                               int n) {
    // A stream without an object number gives 0 and is read anew at each call, since nothing
    // identifies it in the cache.
    const int num = pdf_to_num(ctx, stream);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = num > 0 ? m_embedded.find(num) : m_embedded.end();
        // A null entry records a profile that did not read, which spares decoding it again for
        // each image that names it.
        if (found != m_embedded.end())
            return found->second && (n == 0 || found->second->profile().components() == n)
                       ? found->second
                       : nullptr;
    }
    std::shared_ptr<const ProfileTransforms> transforms;
    fz_stream *in = nullptr;
    fz_buffer *bytes = nullptr;
    fz_var(in);
    fz_var(bytes);
    fz_try(ctx) {
        // The decoded profile is read no further than the largest real profile: a stream that
        // inflates past it is no profile.
        in = pdf_open_stream(ctx, stream);
        int truncated = 0;
        bytes = fz_read_best(ctx, in, 16384, &truncated, ColourProfile::kMaxBytes);
        // Data cut short could still parse by its header, so only a complete read is tried as a
        // profile.
        if (!truncated) {
            unsigned char *data = nullptr;
            const size_t size = fz_buffer_storage(ctx, bytes, &data);
            if (std::shared_ptr<const ColourProfile> profile =
                    ColourProfile::fromBytes(m_context, {data, size}))
                transforms = std::make_shared<const ProfileTransforms>(std::move(profile));
        }
    }
    fz_always(ctx) {
        // Both drops accept null, so this also holds when opening the stream failed.
        fz_drop_buffer(ctx, bytes);
        fz_drop_stream(ctx, in);
    }
    fz_catch(ctx) {
        transforms = nullptr;
    }
    if (num > 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock was released while reading, so another thread may have stored the same profile
        // meanwhile. emplace then keeps the earlier entry, and this call returns its own equal
        // copy.
        m_embedded.emplace(num, transforms);
    }
    if (transforms && n != 0 && transforms->profile().components() != n)
        return nullptr;
    return transforms;
}

// Picks the profile for device samples: the output intent when its number of components matches,
// else the system profile for CMYK alone. With a CMYK output intent, a gray image gets a plan
// without a source, whose transform is null, and its samples are left to the caller.
ColourPlan ImageColour::forDevice(int components, ConversionOptions options) {
    ColourPlan plan;
    plan.options = options;
    if (m_mode != ColourMode::Managed)
        return plan;
    if (m_outputIntent && m_outputIntent->profile().components() == components) {
        plan.source = m_outputIntent;
    } else if (components == 4) {
        plan.source = systemCmyk();
        // Relaxed order is enough, as the flag guards no other data.
        if (!plan.source)
            s_cmykMissed.store(true, std::memory_order_relaxed);
    }
    return plan;
}

// Plans from the library's own colour space, where only its type is known here: an ICC-based RGB
// space is treated as device RGB. Types without a device counterpart, Lab among them, give an
// empty plan.
ColourPlan ImageColour::forColorspace(fz_context *ctx, fz_colorspace *cs,
                                      ConversionOptions options) {
    if (!cs)
        return {};
    // Palette entries are colours of the base space, so that is the one to plan for.
    if (fz_colorspace_is_indexed(ctx, cs))
        cs = cs->u.indexed.base;
    // A spot space is read through its alternate. An alternate that is a spot space itself is
    // refused here, so chained spot spaces don't recurse.
    if (fz_colorspace_type(ctx, cs) == FZ_COLORSPACE_SEPARATION && cs->u.separation.base &&
        fz_colorspace_type(ctx, cs->u.separation.base) != FZ_COLORSPACE_SEPARATION) {
        ColourPlan plan = forColorspace(ctx, cs->u.separation.base, options);
        plan.throughAlternate = static_cast<bool>(plan);
        return plan;
    }
    switch (fz_colorspace_type(ctx, cs)) {
    case FZ_COLORSPACE_GRAY:
        return forDevice(1, options);
    case FZ_COLORSPACE_RGB:
        return forDevice(3, options);
    case FZ_COLORSPACE_CMYK:
        return forDevice(4, options);
    default:
        return {};
    }
}

// Plans from the colour space as the file writes it, which keeps the embedded profile and the CIE
// numbers within reach. The wrappers come off in order, first Indexed, then a spot space, and the
// family left over chooses the profile. For an Indexed space over a Separation with alternate
// DeviceCMYK, family goes from Indexed to Separation to DeviceCMYK; forDevice(4) gives the source
// and throughAlternate is set.
ColourPlan ImageColour::forColorspaceObject(fz_context *ctx, pdf_document *doc, pdf_obj *cs,
                                            ConversionOptions options, pdf_obj *decode) {
    (void)doc;
    if (m_mode != ColourMode::Managed)
        return {};
    ColourPlan plan;
    plan.options = options;
    pdf_obj *space = cs;
    // Both are changed inside fz_try, which leaves by longjmp on an error; fz_var keeps their
    // values defined after that.
    fz_var(space);
    fz_var(decode);
    fz_try(ctx) {
        // A space is either a bare name or an array that begins with its family name.
        pdf_obj *family = pdf_is_array(ctx, space) ? pdf_array_get(ctx, space, 0) : space;
        if (pdf_name_eq(ctx, family, PDF_NAME(Indexed)) || pdf_name_eq(ctx, family, PDF_NAME(I))) {
            // The palette is in the base space; a base that is itself Indexed is no colour
            // space, and the library refuses it.
            space = pdf_array_get(ctx, space, 1);
            family = pdf_is_array(ctx, space) ? pdf_array_get(ctx, space, 0) : space;
            // The image's decode is that of its indices.
            decode = nullptr;
        }
        // Spot colours go through the library's tint transform into the alternate space, whose
        // samples are read as any other; an alternate that is itself a spot space, Indexed or
        // Lab (whose samples the library encodes its own way) is none the profiles read.
        const bool spot = pdf_name_eq(ctx, family, PDF_NAME(Separation)) ||
                          pdf_name_eq(ctx, family, PDF_NAME(DeviceN));
        if (spot) {
            // The array of a spot space holds the family, the colorant names, the alternate space
            // and the tint transform, in this order.
            space = pdf_array_get(ctx, space, 2);
            family = pdf_is_array(ctx, space) ? pdf_array_get(ctx, space, 0) : space;
            decode = nullptr;
        }
        if (pdf_name_eq(ctx, family, PDF_NAME(DeviceGray)) || pdf_name_eq(ctx, family, PDF_NAME(G)))
            plan = forDevice(1, options);
        else if (pdf_name_eq(ctx, family, PDF_NAME(DeviceRGB)) ||
                 pdf_name_eq(ctx, family, PDF_NAME(RGB)))
            plan = forDevice(3, options);
        else if (pdf_name_eq(ctx, family, PDF_NAME(DeviceCMYK)) ||
                 pdf_name_eq(ctx, family, PDF_NAME(CMYK)))
            plan = forDevice(4, options);
        else if (pdf_name_eq(ctx, family, PDF_NAME(ICCBased))) {
            pdf_obj *stream = pdf_array_get(ctx, space, 1);
            // A missing entry reads as 0 and, like any count but 1, 3 and 4, leaves the plan
            // without a source.
            const int n = pdf_dict_get_int(ctx, stream, PDF_NAME(N));
            if (n == 1 || n == 3 || n == 4) {
                plan.source = embedded(ctx, stream, n);
                // A profile that does not read leaves the samples to the device space of its
                // number of components, as the library's alternate does.
                if (!plan.source)
                    plan = forDevice(n, options);
            }
        } else if (pdf_name_eq(ctx, family, PDF_NAME(CalRGB)) ||
                   pdf_name_eq(ctx, family, PDF_NAME(CalGray)) ||
                   (!spot && pdf_name_eq(ctx, family, PDF_NAME(Lab)))) {
            // The decode array is still set only when the image uses this space directly; the
            // Indexed and spot steps have cleared it.
            plan.source = cieBased(ctx, space, decode);
            // Set only along with a source: without a profile to read them, the samples stay in
            // the library's own encoding.
            plan.storedLabSamples = plan.source && pdf_name_eq(ctx, family, PDF_NAME(Lab));
        }
        // Set last, because the forDevice branches replace the whole plan.
        plan.throughAlternate = spot && plan.source;
    }
    fz_catch(ctx) {
        plan = {};
    }
    return plan;
}

// Gives the transforms for a CIE-based space, cached by the key made of its contents and not by
// object number, so equal spaces written in several places share one profile. Null when the space
// does not read or no profile can be made of it.
std::shared_ptr<const ProfileTransforms> ImageColour::cieBased(fz_context *ctx, pdf_obj *space,
                                                               pdf_obj *decode) {
    const std::optional<CieSpace> cie = CieSpace::read(ctx, space, decode);
    if (!cie)
        return nullptr;
    const std::string key = cie->key();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto found = m_cieBased.find(key); found != m_cieBased.end())
            return found->second;
    }
    std::shared_ptr<const ProfileTransforms> made;
    if (std::shared_ptr<const ColourProfile> profile = cie->profile(m_context))
        made = std::make_shared<const ProfileTransforms>(std::move(profile));
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each set of numbers is the file's to choose: a file of many keeps only the last few, each
    // profile's table a few hundred kilobytes of the run's bound.
    constexpr std::size_t kKept = 32;
    // The whole cache goes at once: the 33rd distinct key empties it and is then its only entry.
    // Plans already handed out keep their transforms alive through their own shared pointers.
    if (m_cieBased.size() >= kKept)
        m_cieBased.clear();
    // If another thread stored the key since the lookup above, emplace leaves that entry in place
    // and it is returned, so both threads share it.
    return m_cieBased.emplace(key, made).first->second;
}

// For callers that have only an object number. The reference made here is owned by this call and
// dropped on both paths; any error gives an empty plan.
ColourPlan ImageColour::forImageNumber(fz_context *ctx, pdf_document *doc, int num) {
    if (m_mode != ColourMode::Managed)
        return {};
    ColourPlan plan;
    pdf_obj *ref = nullptr;
    fz_var(ref);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        plan = forImage(ctx, doc, ref);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) {
        plan = {};
    }
    return plan;
}

ColourPlan ImageColour::forImage(fz_context *ctx, pdf_document *doc, pdf_obj *image) {
    if (m_mode != ColourMode::Managed)
        return {};
    ColourPlan plan;
    fz_try(ctx) {
        pdf_obj *cs = pdf_dict_get(ctx, image, PDF_NAME(ColorSpace));
        // An image without a ColorSpace entry, as a stencil is, matches no family and gets a plan
        // without a source.
        plan = forColorspaceObject(ctx, doc, cs, optionsOf(ctx, image),
                                   pdf_dict_get(ctx, image, PDF_NAME(Decode)));
        // Held in 64 bits so that the product does not overflow: 100000 by 100000 is
        // 10,000,000,000, past the range of int.
        const std::int64_t w = pdf_dict_get_int(ctx, image, PDF_NAME(Width));
        const std::int64_t h = pdf_dict_get_int(ctx, image, PDF_NAME(Height));
        // 0 stands for an unknown size and makes ColourPlan::transform go by the caller's pixel
        // count.
        plan.imagePixels = w > 0 && h > 0 ? w * h : 0;
    }
    fz_catch(ctx) {
        plan = {};
    }
    return plan;
}

} // namespace tt::extraction
