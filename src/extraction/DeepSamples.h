#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "imaging/Pixmap.h"
#include "platform/MemoryBudget.h"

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
    // Reads image object num of doc, which the library decoded as width x height pixels. False
    // (and nothing held) when the image is not of those kinds, its dictionary's size is not
    // the decoded one, the samples are more than budget can give at once (they are taken from
    // it, without waiting, for as long as this holds them), or the stop came. Rows the data
    // lacks are white, as in the 8-bit pixels.
    bool read(fz_context *ctx, pdf_document *doc, int num, int width, int height,
              platform::MemoryBudget *budget, const platform::RunControl *stop);

    // Rows of n = 1 or 3 samples a pixel, two bytes each, most significant first (as PNG
    // stores them); empty when nothing was read.
    imaging::PixmapView view() const;

private:
    std::unique_ptr<std::uint8_t[]> m_samples;
    std::optional<platform::MemoryBudget::Share> m_share;
    imaging::PixmapView m_view;
};

} // namespace tt::extraction
