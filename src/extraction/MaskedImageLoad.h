#pragma once

struct fz_context;
struct fz_image;
struct pdf_document;
struct pdf_obj;

namespace tt::extraction {

// Loading an image object whose mask is damaged. The library loads an image's /SMask or /Mask
// stream with it and gives up on both when the mask fails, so a picture whose own data is whole
// is lost to a flipped byte in its mask's dictionary. Here such an image comes without its mask
// (which the document, held in memory only, no longer names either).
class MaskedImageLoad {
public:
    // pdf_load_image, and when that fails on a mask that fails on its own, the image without
    // that mask. Throws as the library does.
    static fz_image *load(fz_context *ctx, pdf_document *doc, pdf_obj *ref);
};

} // namespace tt::extraction
