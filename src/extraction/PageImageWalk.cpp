/*
 * Lists the images a page draws, in drawing order, by running it through a device that notes each
 * image and its matrix but paints nothing. walk() fills m_found, drops the soft masks, then
 * matches the rest by pointer with image objects reachable from the page's resources and
 * annotations. A match gets its object number; the others are numbered as inline and described
 * from the library's image. objectFacts() works apart from the walk, reading an object's
 * dictionary by number. Each entry holds a reference to its image until release(), which the next
 * walk() and the destructor call.
 */
#include "extraction/PageImageWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/LibraryStop.h"

namespace tt::extraction {

namespace {

// The device: records each image it is asked to draw, and draws nothing.
struct RecordingDevice {
    // Must stay the first member: the library allocates and passes around an fz_device pointer,
    // and record() casts it back to the whole struct.
    fz_device super;
    std::vector<PageImageWalk::Found> *found;
};

// An image fills the unit square, so (a, b) is its width edge and (c, d) its height edge on the
// page. With a = 0, b = 200, c = -100, d = 0 the picture is 200 by 100 points, while the box
// around it is 100 wide and 200 high.
void record(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm) {
    auto *self = reinterpret_cast<RecordingDevice *>(dev);
    PageImageWalk::Found entry;
    entry.placement.widthPoints = std::hypot(ctm.a, ctm.b);
    entry.placement.heightPoints = std::hypot(ctm.c, ctm.d);
    // The page is run with its own matrix, /Rotate and the y axis turned down included: this
    // is how the picture faces on the rendered page.
    entry.placement.orientation = imaging::Orientation::ofMatrix(ctm.a, ctm.b, ctm.c, ctm.d);
    const fz_rect box = fz_transform_rect(fz_unit_rect, ctm);
    entry.placement.x0 = box.x0;
    entry.placement.y0 = box.y0;
    entry.placement.x1 = box.x1;
    entry.placement.y1 = box.y1;
    // A C++ exception must not travel through the library's C frames, so a failed push_back
    // becomes an error of the library's own, which walk() catches.
    try {
        self->found->push_back(entry);
    } catch (...) {
        fz_throw(ctx, FZ_ERROR_MEMORY, "no memory for the list of images");
    }
    // Taken after the push, so a failed push leaves no reference behind. It keeps the pointer
    // valid for the matching in walk(), after the page itself is dropped.
    self->found->back().image = fz_keep_image(ctx, image);
}

void fillImage(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, float,
               fz_color_params) {
    record(ctx, dev, image, ctm);
}

void fillImageMask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, fz_colorspace *,
                   const float *, float, fz_color_params) {
    record(ctx, dev, image, ctm);
}

// A stencil painted with a pattern or shading reaches the device as a clip, not as a fill, so it
// has to be recorded here.
void clipImageMask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, fz_rect) {
    record(ctx, dev, image, ctm);
}

// Image objects a page can draw: those of its resources, of the forms and patterns in them
// (at any depth) and of its annotations' appearances.
class ImageObjects {
public:
    ImageObjects(fz_context *ctx) : m_ctx(ctx) {}

    // Recurses with fromXObject() through nested forms and patterns. Tiling patterns carry
    // Resources as forms do, so both kinds take the same path; one without Resources ends at the
    // dictionary check.
    void fromResources(pdf_obj *resources) {
        if (!pdf_is_dict(m_ctx, resources) || !enter(resources))
            return;
        for (const char *kind : {"XObject", "Pattern"}) {
            pdf_obj *dict = pdf_dict_gets(m_ctx, resources, kind);
            const int n = pdf_dict_len(m_ctx, dict);
            for (int i = 0; i < n; ++i)
                fromXObject(pdf_dict_get_val(m_ctx, dict, i));
        }
    }
    void fromXObject(pdf_obj *xobject) {
        if (!pdf_is_dict(m_ctx, xobject))
            return;
        if (pdf_name_eq(m_ctx, pdf_dict_get(m_ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            if (pdf_is_indirect(m_ctx, xobject))
                m_numbers.insert(pdf_to_num(m_ctx, xobject));
            return;
        }
        fromResources(pdf_dict_get(m_ctx, xobject, PDF_NAME(Resources)));
    }
    const std::set<int> &numbers() const { return m_numbers; }

private:
    // False for a dictionary met before: a cycle of forms ends here.
    bool enter(pdf_obj *dict) {
        // Two references to one object can be different pointers, so indirect dictionaries are
        // known by number; a direct one has no number and is known by its address.
        if (!pdf_is_indirect(m_ctx, dict))
            return m_visitedDirect.insert(dict).second;
        return m_visited.insert(pdf_to_num(m_ctx, dict)).second;
    }

    fz_context *m_ctx;
    std::set<int> m_numbers;
    std::set<int> m_visited;
    std::set<pdf_obj *> m_visitedDirect;
};

// Components per pixel, with the family's full name left in family. The colour space is a name or
// an array that starts with one: an ICCBased array takes N from its stream, DeviceN counts its
// colorant names, and Indexed is 1 because a sample is a single palette index. 0 means unknown,
// which lets objectFacts() turn to the decoder.
int componentsOf(fz_context *ctx, pdf_obj *cs, std::string &family) {
    pdf_obj *name = pdf_is_array(ctx, cs) ? pdf_array_get(ctx, cs, 0) : cs;
    family = pdf_is_name(ctx, name) ? pdf_to_name(ctx, name) : "";
    static const std::map<std::string, std::string> shortNames = {
        {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"}};
    if (auto it = shortNames.find(family); it != shortNames.end())
        family = it->second;
    if (family == "DeviceGray" || family == "CalGray" || family == "Indexed" ||
        family == "Separation")
        return 1;
    if (family == "DeviceRGB" || family == "CalRGB" || family == "Lab")
        return 3;
    if (family == "DeviceCMYK")
        return 4;
    if (family == "ICCBased")
        return pdf_dict_get_int(ctx, pdf_array_get(ctx, cs, 1), PDF_NAME(N));
    if (family == "DeviceN")
        return pdf_array_len(ctx, pdf_array_get(ctx, cs, 1));
    return 0;
}

// The filter names of an inline image, by what the library made of its header.
const char *filterOf(int type) {
    switch (type) {
    case FZ_IMAGE_FAX:
        return "CCITTFaxDecode";
    case FZ_IMAGE_FLATE:
        return "FlateDecode";
    case FZ_IMAGE_LZW:
        return "LZWDecode";
    case FZ_IMAGE_RLD:
        return "RunLengthDecode";
    case FZ_IMAGE_JBIG2:
        return "JBIG2Decode";
    case FZ_IMAGE_JPEG:
        return "DCTDecode";
    case FZ_IMAGE_JPX:
        return "JPXDecode";
    default:
        return nullptr;
    }
}

ImageFacts inlineFacts(fz_context *ctx, fz_image *image) {
    ImageFacts facts;
    facts.width = image->w;
    facts.height = image->h;
    facts.components = image->n;
    facts.bitsPerComponent = image->bpc;
    facts.stencil = image->imagemask;
    if (image->colorspace && !image->imagemask) {
        switch (fz_colorspace_type(ctx, image->colorspace)) {
        case FZ_COLORSPACE_GRAY:
            facts.colorSpace = "DeviceGray";
            break;
        case FZ_COLORSPACE_RGB:
            facts.colorSpace = "DeviceRGB";
            break;
        case FZ_COLORSPACE_CMYK:
            facts.colorSpace = "DeviceCMYK";
            break;
        case FZ_COLORSPACE_INDEXED:
            facts.colorSpace = "Indexed";
            break;
        default:
            facts.colorSpace = fz_colorspace_name(ctx, image->colorspace);
        }
    }
    // Without a compressed buffer, filters and storedSize keep their defaults. A buffer of a type
    // filterOf() doesn't name still gives its size, but no filter.
    if (fz_compressed_buffer *buffer = fz_compressed_image_buffer(ctx, image)) {
        if (const char *filter = filterOf(buffer->params.type))
            facts.filters.emplace_back(filter);
        facts.storedSize =
            static_cast<std::int64_t>(fz_buffer_storage(ctx, buffer->buffer, nullptr));
    }
    facts.colorKeyMask = image->use_colorkey;
    return facts;
}

} // namespace

PageImageWalk::~PageImageWalk() {
    release();
}

void PageImageWalk::release() {
    for (Found &f : m_found)
        fz_drop_image(m_ctx, f.image);
    m_found.clear();
}

// False only when the page can't be loaded. A fault or a stop during the run still gives true,
// with the images met so far; m_stopped and m_cutShort hold what the guard reported.
bool PageImageWalk::walk(int pageIndex) {
    release();
    m_stopped = false;
    m_cutShort = false;
    fz_context *ctx = m_ctx;
    pdf_page *page = nullptr;
    fz_device *dev = nullptr;
    fz_device *stoppable = nullptr;
    bool loaded = false;
    // fz_try rests on setjmp: without fz_var, values set inside the block could be lost when an
    // error jumps to the cleanup below.
    fz_var(page);
    fz_var(dev);
    fz_var(stoppable);
    fz_var(loaded);
    LibraryStop guard(m_stop);
    fz_try(ctx) {
        page = pdf_load_page(ctx, m_doc, pageIndex);
        loaded = true;
        auto *recorder = reinterpret_cast<RecordingDevice *>(
            fz_new_device_of_size(ctx, sizeof(RecordingDevice)));
        dev = &recorder->super;
        recorder->found = &m_found;
        dev->fill_image = fillImage;
        dev->fill_image_mask = fillImageMask;
        dev->clip_image_mask = clipImageMask;
        stoppable = guard.wrap(ctx, dev, LibraryStop::Target::Records);
        pdf_run_page(ctx, page, stoppable, fz_identity, guard.cookie());
        fz_close_device(ctx, stoppable);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, stoppable);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) { /* what was drawn before the fault is kept */
    }
    m_stopped = guard.stopped();
    m_cutShort = guard.cutShort();
    if (!loaded)
        return false;

    // The images the page loaded from objects are still in the document's store, under their
    // object numbers: an image found there is that object; one that isn't is inline.
    std::map<fz_image *, int> numbers;
    // Outside the try: a fault thrown while its sets are filled jumps past the try's block,
    // and an object of that block would never be destroyed.
    ImageObjects objects(ctx);
    fz_try(ctx) {
        objects.fromResources(pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources)));
        pdf_obj *annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
            // A normal appearance is one stream, or a dictionary of streams by state, as for a
            // check box. All states are gathered, whichever is shown; a number that no drawn image
            // matches is simply not used.
            pdf_obj *normal = pdf_dict_getp(ctx, pdf_array_get(ctx, annots, i), "AP/N");
            if (pdf_is_stream(ctx, normal))
                objects.fromXObject(normal);
            else
                for (int k = 0, states = pdf_dict_len(ctx, normal); k < states; ++k)
                    objects.fromXObject(pdf_dict_get_val(ctx, normal, k));
        }
        for (int num : objects.numbers()) {
            pdf_obj *key = pdf_new_indirect(ctx, m_doc, num, 0);
            // The find returns a reference of its own, dropped again below. The map needs only the
            // address, to compare with the images m_found keeps alive.
            auto *image = static_cast<fz_image *>(pdf_find_item(ctx, fz_drop_image_imp, key));
            pdf_drop_obj(ctx, key);
            if (image) {
                numbers.emplace(image, num);
                fz_drop_image(ctx, image);
            }
        }
    }
    fz_catch(ctx) { /* unmatched images count as inline */
    }
    // Only now, since the resources and annotations above were read through page->obj.
    fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));

    // The library draws an image's soft mask on its own, as the luminosity of a mask group,
    // before the image: that is no image of the page.
    std::set<fz_image *> masks;
    for (const Found &f : m_found)
        if (f.image->mask)
            masks.insert(f.image->mask);
    // A mask that is also one of the gathered objects stays, as the page may draw it in its own
    // right. This runs before the numbering below, or masks would use up inline indexes. The
    // entry's reference is dropped here because erasing the entry doesn't do it.
    std::erase_if(m_found, [&](Found &f) {
        if (numbers.contains(f.image) || !masks.contains(f.image))
            return false;
        fz_drop_image(ctx, f.image);
        return true;
    });

    // Counts drawings from 1, skipping objects: object 12, inline, object 12, inline gives the
    // inline ones indexes 1 and 2.
    int inlineCount = 0;
    for (Found &f : m_found) {
        if (auto it = numbers.find(f.image); it != numbers.end()) {
            f.placement.object = it->second;
        } else {
            f.placement.inlineIndex = ++inlineCount;
            f.placement.inlineFacts = inlineFacts(ctx, f.image);
        }
    }
    return true;
}

// Returns whether num is an image, and leaves facts untouched when it isn't. Once that is settled,
// a later fault still returns true with the fields read so far.
bool PageImageWalk::objectFacts(fz_context *ctx, pdf_document *doc, int num, ImageFacts &facts,
                                bool askDecoder) {
    pdf_obj *dict = nullptr;
    bool image = false;
    fz_var(dict);
    fz_var(image);
    fz_try(ctx) {
        dict = pdf_load_object(ctx, doc, num);
        image = pdf_is_dict(ctx, dict) &&
                pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Image));
        if (image) {
            facts = {};
            facts.width = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
            facts.height = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
            facts.stencil = pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask));
            facts.bitsPerComponent = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent));
            // A stencil is one component of one bit whatever its dictionary says. As neither value
            // is 0, it also never reaches the decoder below.
            if (facts.stencil) {
                facts.components = 1;
                facts.bitsPerComponent = 1;
            } else {
                facts.components = componentsOf(ctx, pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace)),
                                                facts.colorSpace);
            }
            pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
            if (pdf_is_name(ctx, filter))
                facts.filters.emplace_back(pdf_to_name(ctx, filter));
            // The length of anything but an array is 0, so a single name is added once above and a
            // missing filter adds nothing.
            for (int i = 0, n = pdf_array_len(ctx, filter); i < n; ++i)
                facts.filters.emplace_back(pdf_to_name(ctx, pdf_array_get(ctx, filter, i)));
            facts.storedSize = pdf_dict_get_int(ctx, dict, PDF_NAME(Length));
            pdf_obj *smask = pdf_dict_get(ctx, dict, PDF_NAME(SMask));
            if (pdf_is_indirect(ctx, smask) && pdf_is_stream(ctx, smask))
                facts.softMask = pdf_to_num(ctx, smask);
            pdf_obj *mask = pdf_dict_get(ctx, dict, PDF_NAME(Mask));
            // An array gives colour ranges to leave out, while a stream is a separate mask image,
            // noted by its object number.
            if (pdf_is_array(ctx, mask))
                facts.colorKeyMask = true;
            else if (pdf_is_indirect(ctx, mask) && pdf_is_stream(ctx, mask))
                facts.mask = pdf_to_num(ctx, mask);
            const bool jpx = std::find(facts.filters.begin(), facts.filters.end(), "JPXDecode") !=
                             facts.filters.end();
            // Decoding is costly, so it is done only on request and for a gap: a missing
            // ColorSpace gives 0 components, a missing BitsPerComponent 0 bits. Both counts are
            // then taken from the decoded image, but a colour space named in the dictionary is
            // kept.
            if (askDecoder && jpx && (facts.components == 0 || facts.bitsPerComponent == 0)) {
                // A JPEG 2000 stream may carry its own colour space and depth: ask the decoder.
                fz_image *decoded = pdf_load_image(ctx, doc, dict);
                facts.components = decoded->n;
                facts.bitsPerComponent = decoded->bpc;
                if (facts.colorSpace.empty() && decoded->colorspace)
                    facts.colorSpace = fz_colorspace_name(ctx, decoded->colorspace);
                fz_drop_image(ctx, decoded);
            }
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) { /* what the dictionary told before the fault is kept */
    }
    return image;
}

} // namespace tt::extraction
