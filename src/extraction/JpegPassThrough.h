#pragma once

#include <cstdint>
#include <span>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

// The frame header of a JPEG stream.
struct JpegFrame {
    int marker = 0; // the start-of-frame marker: 0xC0 baseline, 0xC2 progressive, ...
    int precision = 0;
    int components = 0;
    int width = 0;
    int height = 0;
    // An APP14 "Adobe" segment before the scan, which tells readers how CMYK is stored.
    bool adobe = false;
};

// Reads the frame header of bytes. False when they are no JPEG stream or end before a whole
// frame header.
bool readJpegFrame(std::span<const std::uint8_t> bytes, JpegFrame &frame);

// True when bytes are a baseline (SOF0) JPEG stream of 8-bit samples with the given number
// of components and size, the form every JPEG reader shows the same way the library
// decodes it. Progressive, lossless and arithmetic-coded streams are refused.
bool isBaselineJpeg(std::span<const std::uint8_t> bytes, int components, int width, int height);

// The raw stream of image ref when it may be written out as a JPEG file unchanged: its
// dictionary allows it (one DCTDecode filter, DeviceGray or DeviceRGB, 8 bits, no decode array,
// no masks, no colour transform override) and its bytes are a baseline stream of that shape.
// nullptr otherwise; the caller drops the buffer. Never throws.
fz_buffer *passableJpeg(fz_context *ctx, pdf_obj *ref);

} // namespace tt::extraction
