/*
 * Builds one picture out of the pieces of a tile group. The engine decodes the pieces one after
 * another, and a lambda given to it as sink copies each one's rows into a shared buffer. The first
 * piece fixes the sample form, takes the memory share and sizes the buffer; later ones must match
 * it. The caller's sink is called once, after the last piece is in place, with a view into a
 * buffer that lives only until make returns.
 */
#include "extraction/JoinedTiles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace tt::extraction {

PictureOutcome JoinedTiles::make(CPDFMgmtcls &engine, const TileGroup &group,
                                 platform::MemoryBudget *memory,
                                 const CPDFMgmtcls::PictureSink &sink) {
    PictureOutcome outcome;
    std::vector<std::uint8_t> joined;
    std::optional<platform::MemoryBudget::Share> share;
    imaging::PixmapView shape;
    bool partial = false;
    for (const TileGroup::Piece &piece : group.pieces) {
        bool fits = false;
        const PictureOutcome decoded =
            engine.image_picture(piece.object, [&](const ExtractedPicture &picture) {
                const imaging::PixmapView &pix = picture.pixmap;
                if (pix.w != piece.width || pix.h != piece.height || pix.n <= 0 || !pix.samples)
                    return false;
                if (joined.empty()) {
                    // The first piece tells the samples' form, which the others must share.
                    shape = pix;
                    // Widened before multiplying, so that the product is formed in 64 bits rather
                    // than in the narrower type of the sides.
                    const std::uint64_t bytes = std::uint64_t(group.width) *
                                                std::uint64_t(group.height) * std::uint64_t(pix.n);
                    share = platform::MemoryBudget::take(memory, bytes);
                    if (!share) {
                        outcome.tooLarge = true;
                        outcome.bytesNeeded = bytes;
                        return false;
                    }
                    try {
                        // Areas that no piece covers keep 0xFF in every sample.
                        joined.assign(bytes, 0xFF);
                    } catch (const std::bad_alloc &) {
                        outcome.outOfMemory = true;
                        return false;
                    }
                } else if (pix.n != shape.n || pix.colorspace != shape.colorspace) {
                    return false;
                }
                const std::size_t rowBytes = std::size_t(pix.w) * std::size_t(pix.n);
                // A stride of 0 means rows packed without padding.
                const std::int64_t stride = pix.stride ? pix.stride : std::int64_t(rowBytes);
                const std::size_t joinedRow = std::size_t(group.width) * std::size_t(pix.n);
                // Each piece's rectangle must lie within the group's sides, as its offsets are
                // used as they stand. With a joined width of 200 and 3 samples a pixel, a row
                // takes 600 bytes, and a piece at x 100, y 50 starts at byte 50 * 600 + 300 =
                // 30300.
                for (std::int32_t y = 0; y < pix.h; ++y)
                    std::memcpy(joined.data() +
                                    (std::size_t(piece.y) + std::size_t(y)) * joinedRow +
                                    std::size_t(piece.x) * std::size_t(pix.n),
                                pix.samples + y * stride, rowBytes);
                partial = partial || picture.partial;
                fits = true;
                return true;
            });
        if (!decoded || !fits) {
            outcome.stopped = decoded.stopped;
            outcome.outOfMemory = outcome.outOfMemory || decoded.outOfMemory;
            // A refusal of the joined buffer has already set its own byte count, which the piece's
            // must not replace.
            if (decoded.tooLarge && !outcome.tooLarge) {
                outcome.tooLarge = true;
                outcome.bytesNeeded = decoded.bytesNeeded;
            }
            return outcome;
        }
    }
    if (joined.empty())
        return outcome;
    outcome.failed = false;
    ExtractedPicture picture;
    picture.kind = ExtractedPicture::Kind::Tiles;
    picture.number = group.page;
    picture.pixmap = shape;
    picture.pixmap.x = 0;
    picture.pixmap.y = 0;
    picture.pixmap.w = group.width;
    picture.pixmap.h = group.height;
    // The view copied from the first piece still has that piece's stride, so the stride is worked
    // out again for the joined width.
    picture.pixmap.stride = std::int64_t(group.width) * shape.n;
    picture.pixmap.samples = joined.data();
    picture.partial = partial;
    picture.orientation = group.orientation;
    // Pixels per inch along the joined picture's own rows and columns.
    const double across = group.pixelsPerPointX * 72, down = group.pixelsPerPointY * 72;
    // Densities of 2 and 4 pixels a point become 144 and 288 an inch, and are handed on as 288 and
    // 144 when the orientation swaps the sides.
    picture.resolution = group.orientation.swapsSides() ? imaging::Resolution{down, across}
                                                        : imaging::Resolution{across, down};
    outcome.partial = partial;
    outcome.ok = sink(picture);
    return outcome;
}

} // namespace tt::extraction
