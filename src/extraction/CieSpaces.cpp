// This file reads the CIE-based colour spaces of a PDF (Lab, CalRGB, CalGray) from their
// dictionaries, and gives a Lab image its samples as stored.
#include "extraction/CieSpaces.h"

#include <cstdio>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "imaging/ColourProfile.h"

namespace tt::extraction {

namespace {

// count numbers of array into out; false when it is no array of at least that many numbers.
template <std::size_t N> bool numbers(fz_context *ctx, pdf_obj *array, std::array<double, N> &out) {
    if (!pdf_is_array(ctx, array) || pdf_array_len(ctx, array) < static_cast<int>(N))
        return false;
    // The array is filled item by item, so a false return may leave the first values overwritten.
    // Callers therefore read into a scratch array and copy it only on success. Items past the
    // first N are ignored.
    for (std::size_t i = 0; i < N; ++i) {
        pdf_obj *item = pdf_array_get(ctx, array, static_cast<int>(i));
        if (!pdf_is_number(ctx, item))
            return false;
        out[i] = pdf_to_real(ctx, item);
    }
    return true;
}

// Nine significant digits tell apart any two floats, which is the precision the library reads
// numbers in: a gamma of 2.2 becomes " 2.20000005". The leading space keeps neighbouring values
// from running together.
void append(std::string &key, const double *values, std::size_t count) {
    char text[32];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, " %.9g", values[i]);
        key += text;
    }
}

} // namespace

// The family name comes first, then in fixed order the values that profile() hands on for that
// family, so spaces that differ in one of them beyond the ninth digit get different keys. A Lab
// image's decode counts too: two images sharing one space but not one decode have different keys.
std::string CieSpace::key() const {
    std::string key;
    switch (family) {
    case Family::Lab:
        key = "Lab";
        append(key, lab.white.data(), 3);
        append(key, lab.decode.data(), 6);
        append(key, lab.range.data(), 4);
        break;
    case Family::CalRgb:
        key = "CalRGB";
        append(key, rgb.white.data(), 3);
        append(key, rgb.gamma.data(), 3);
        append(key, rgb.matrix.data(), 9);
        break;
    case Family::CalGray:
        key = "CalGray";
        append(key, gray.white.data(), 3);
        append(key, &gray.gamma, 1);
        break;
    }
    return key;
}

// Only the member matching family is used; the other two keep their defaults. Null is returned
// here only for a value outside the enumeration.
std::shared_ptr<const imaging::ColourProfile>
CieSpace::profile(const imaging::ColourContext &context) const {
    switch (family) {
    case Family::Lab:
        return imaging::labProfile(context, lab);
    case Family::CalRgb:
        return imaging::calRgbProfile(context, rgb);
    case Family::CalGray:
        return imaging::calGrayProfile(context, gray);
    }
    return nullptr;
}

// Empty when the family is none of the three, when the dictionary or its white point is unusable,
// or when the library throws. The decode array matters for Lab alone.
std::optional<CieSpace> CieSpace::read(fz_context *ctx, pdf_obj *space, pdf_obj *decode) {
    std::optional<CieSpace> read;
    fz_try(ctx) {
        pdf_obj *family = pdf_array_get(ctx, space, 0);
        pdf_obj *dict = pdf_array_get(ctx, space, 1);
        CieSpace cie;
        imaging::WhitePoint white{};
        const bool lab = pdf_name_eq(ctx, family, PDF_NAME(Lab));
        const bool calRgb = pdf_name_eq(ctx, family, PDF_NAME(CalRGB));
        const bool calGray = pdf_name_eq(ctx, family, PDF_NAME(CalGray));
        // A dictionary is required, and in it a white point: without one no reader knows the
        // colours, and the library's device space stays.
        if ((lab || calRgb || calGray) && pdf_is_dict(ctx, dict) &&
            numbers(ctx, pdf_dict_get(ctx, dict, PDF_NAME(WhitePoint)), white)) {
            if (lab) {
                cie.family = Family::Lab;
                cie.lab.white = white;
                // Range, Gamma and Matrix are optional: a missing or malformed one leaves that
                // field at its default and does not reject the space.
                std::array<double, 4> range{};
                if (numbers(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Range)), range))
                    cie.lab.range = range;
                std::array<double, 6> given{};
                // The image's own decode wins. Otherwise L runs from 0 to 100 and a and b over the
                // range settled just above: a range of -100 100 -50 50 gives 0 100 -100 100 -50
                // 50.
                if (numbers(ctx, decode, given))
                    cie.lab.decode = given;
                else
                    cie.lab.decode = {0,
                                      100,
                                      cie.lab.range[0],
                                      cie.lab.range[1],
                                      cie.lab.range[2],
                                      cie.lab.range[3]};
            } else if (calRgb) {
                cie.family = Family::CalRgb;
                cie.rgb.white = white;
                std::array<double, 3> gamma{};
                if (numbers(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Gamma)), gamma))
                    cie.rgb.gamma = gamma;
                std::array<double, 9> matrix{};
                if (numbers(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Matrix)), matrix))
                    cie.rgb.matrix = matrix;
            } else {
                cie.family = Family::CalGray;
                cie.gray.white = white;
                // Gamma is a single number here, not an array of three as for CalRGB.
                if (pdf_obj *gamma = pdf_dict_get(ctx, dict, PDF_NAME(Gamma));
                    pdf_is_number(ctx, gamma))
                    cie.gray.gamma = pdf_to_real(ctx, gamma);
            }
            // Assigned last, once every field is settled.
            read = cie;
        }
    }
    fz_catch(ctx) {
        read.reset();
    }
    return read;
}

// Takes over the caller's reference and returns the one to use from then on: either a new image,
// with the old one dropped, or the same image when there is nothing to change or the copy fails.
fz_image *withStoredLabSamples(fz_context *ctx, fz_image *image) {
    if (!image || !image->colorspace || !fz_colorspace_is_lab(ctx, image->colorspace) ||
        !image->use_decode)
        return image;
    // Borrowed from the image, so it is not dropped here. An image without compressed data has no
    // stored samples to rewrap.
    fz_compressed_buffer *held = fz_compressed_image_buffer(ctx, image);
    if (!held || !held->buffer)
        return image;
    fz_image *copy = nullptr;
    fz_compressed_buffer *buffer = nullptr;
    fz_var(copy);
    fz_var(buffer);
    fz_var(image);
    fz_try(ctx) {
        buffer = fz_malloc_struct(ctx, fz_compressed_buffer);
        buffer->params = held->params;
        // The compressed bytes are shared by reference count, not duplicated.
        buffer->buffer = fz_keep_buffer(ctx, held->buffer);
        // The identity decode: the samples' values are the profile's to give.
        float identity[6] = {0, 1, 0, 1, 0, 1};
        fz_compressed_buffer *given = buffer;
        buffer = nullptr; // taken over, also on failure
        copy = fz_new_image_from_compressed_buffer(
            ctx, image->w, image->h, image->bpc, image->colorspace, image->xres, image->yres,
            image->interpolate, image->imagemask, identity,
            image->use_colorkey ? image->colorkey : nullptr, given, image->mask);
    }
    fz_catch(ctx) {
        // Not null only when the failure came before the buffer was handed over, so it is never
        // freed twice.
        fz_drop_compressed_buffer(ctx, buffer);
        copy = nullptr;
    }
    if (!copy)
        return image;
    // Dropped only now, since building the copy reads the old image's fields; the copy holds its
    // own references to the colour space and the mask.
    fz_drop_image(ctx, image);
    return copy;
}

} // namespace tt::extraction
