#pragma once

#include <cstdint>

struct fz_context;
struct fz_image;
struct fz_stream;

namespace tt::extraction {

// The rows of a Flate-coded image whose data breaks off in the middle (bytes flipped or lost):
// the library's filter hands out its output in blocks of a few kilobytes and drops the whole
// block in which inflating fails, which for a small image is every row it had. Here the data is
// inflated byte-exact up to the fault, and that prefix, deflated again as a sound stream with the
// image's own parameters (predictor included), stands in for the image's data.
//
// No call throws; the library's errors become nullptr.
class FlateSalvage {
public:
    // The image again, over the prefix of its Flate data that inflates before the fault; nullptr
    // when its data is no Flate stream of its own, when nothing inflates, or when the copy would
    // give no more pixels than known (the pixels the image itself delivers). *pixels receives the
    // copy's count.
    static fz_image *salvagedImage(fz_context *ctx, fz_image *image, std::int64_t known,
                                   std::int64_t *pixels);
    // Pixels of image, in reading order, that a stream of its decoded samples delivers: the bytes
    // read from it, counted in whole rows and then in whole pixels of the row they end in. The
    // stream is read to its end or its first error. -1 for an image without rows to count.
    static std::int64_t deliveredPixels(fz_context *ctx, fz_stream *stream, const fz_image *image);
    // Bytes of decoded samples the image's data may hold at most, with a predictor's tag bytes.
    static std::int64_t inflatedLimit(const fz_image *image);
};

} // namespace tt::extraction
