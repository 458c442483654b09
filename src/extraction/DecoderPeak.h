#pragma once

#include <cstdint>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace tt::extraction {

// What the JPEG and JPEG 2000 decoders take for an image, told from the image's own data before
// it is decoded. Those decoders allocate with the system's malloc, not the library's allocator,
// so their memory is charged to the run's budget ahead of the decode; and a size is taken from
// the codestream's own header, since a file's dictionary may say 16 x 16 over a codestream that
// declares 100000 x 100000.
class DecoderPeak {
public:
    // Bytes the decoder of image object num (a stream with /Subtype /Image) takes at its peak
    // outside the library's allocator: 0 for other filters and for data that is no JPEG or JPEG
    // 2000. An image filter after others (Flate, LZW, ASCIIHex, ASCII85, RunLength) has its
    // header read through them, no further than the header: a JPEG's segments before its frame
    // header are skipped, up to 16 MiB of them; a JPEG 2000 header is looked for in the first
    // 64 KiB. 0 when another filter comes first.
    static std::uint64_t ofImage(fz_context *ctx, pdf_document *doc, int num);
    // The largest of ofImage over the images a page's resources name (its XObjects, and those
    // of the forms among them, a few levels deep): the decodes of a render come one at a time.
    static std::uint64_t ofPage(fz_context *ctx, pdf_document *doc, int pageIndex);

    // From the first bytes of the data: a JPEG's frame header and a JPEG 2000 codestream's
    // size marker. 0 when neither is found.
    static std::uint64_t ofJpeg(const unsigned char *data, std::uint64_t size);
    static std::uint64_t ofJpx(const unsigned char *data, std::uint64_t size);
};

} // namespace tt::extraction
