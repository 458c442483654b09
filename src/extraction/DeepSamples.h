#pragma once

#include <cstdint>

#include "extraction/ImageFacts.h"
#include "imaging/Pixmap.h"

struct fz_context;
struct pdf_document;

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

// The samples of an image of 16 bits per component at their whole depth. The library's pixmaps
// hold 8 bits, so they are read from the image's decoded stream: gray and RGB images
// (DeviceGray, DeviceRGB, an ICCBased space of one or three components), with their /Decode
// array applied. A JPEG 2000 image, a stencil mask, CMYK, Lab and every other space keep the
// 8-bit pixels alone.
class DeepSamples {
public:
    // What the image's dictionary says makes it one of those kinds (read() also checks the
    // size against the decoded one).
    static bool takes(const ImageFacts &facts);

    // Reads image object num of doc, which the library decoded as width x height pixels. False
    // (and nothing held) when the image is not of those kinds, its dictionary's size is not
    // the decoded one, the library's allocator refuses the samples (they are charged as the
    // library's own allocations are: to the picture's share of the run's budget), or the stop
    // came. Rows the data lacks are white, as in the 8-bit pixels. ctx must outlive this.
    bool read(fz_context *ctx, pdf_document *doc, int num, int width, int height,
              const platform::RunControl *stop);

    // Rows of n = 1 or 3 samples a pixel, two bytes each, most significant first (as PNG
    // stores them); empty when nothing was read.
    imaging::PixmapView view() const;

    DeepSamples() = default;
    ~DeepSamples();
    DeepSamples(const DeepSamples &) = delete;
    DeepSamples &operator=(const DeepSamples &) = delete;

private:
    void release();

    fz_context *m_ctx = nullptr;
    std::uint8_t *m_samples = nullptr;
    imaging::PixmapView m_view;
};

} // namespace tt::extraction
