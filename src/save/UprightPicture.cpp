/*
 * Turns a decoded picture's pixels, and the palette indices and deep samples that go with them,
 * into buffers owned by this object. make() works out the bytes of every plane, takes their sum
 * from the memory budget, allocates, and only then turns plane by plane and points a copy of the
 * picture's record at the new buffers. It doesn't repeat the tests of turns() for bands, samples
 * and size, so it relies on a picture that passes them.
 */
#include "save/UprightPicture.h"

#include <new>
#include <utility>

#include "imaging/PixelTurn.h"

namespace tt::save {

using imaging::PixelTurn;

bool UprightPicture::turns(const extraction::ExtractedPicture &picture) {
    return picture.kind != extraction::ExtractedPicture::Kind::Page &&
           picture.orientation.turnable() && !picture.bands && picture.pixmap.samples &&
           picture.pixmap.w > 0 && picture.pixmap.h > 0 && picture.pixmap.n > 0;
}

UprightPicture::Outcome UprightPicture::make(const extraction::ExtractedPicture &picture,
                                             platform::MemoryBudget *memory) {
    const imaging::Orientation &facing = picture.orientation;
    const imaging::PixmapView &pixmap = picture.pixmap;
    const imaging::IndexedView &indexed = picture.indexed;
    const imaging::PixmapView &deep = picture.deep;
    // Indices of another size than the pixmap are dropped, since both must match pixel for pixel
    // after the turn.
    const bool withIndices =
        indexed.entries > 0 && indexed.indices && indexed.w == pixmap.w && indexed.h == pixmap.h;
    const bool withDeep = deep.samples && deep.w == pixmap.w && deep.h == pixmap.h && deep.n > 0;
    const std::uint64_t pixelBytes = PixelTurn::bytesFor(pixmap.w, pixmap.h, pixmap.n);
    const std::uint64_t indexBytes = withIndices ? PixelTurn::bytesFor(pixmap.w, pixmap.h, 1) : 0;
    // A deep sample takes two bytes, so a pixel moves as one unit of n * 2 bytes: 6 for three
    // components.
    const std::uint64_t deepBytes = withDeep ? PixelTurn::bytesFor(deep.w, deep.h, deep.n * 2) : 0;
    // Set before any refusal, so that bytes() can tell how much was asked for.
    m_bytes = pixelBytes + indexBytes + deepBytes;
    if (pixelBytes == 0 || (withDeep && deepBytes == 0))
        return Outcome::TooLarge;
    m_share = platform::MemoryBudget::take(memory, m_bytes);
    if (!m_share)
        return Outcome::TooLarge;
    try {
        m_pixels.resize(pixelBytes);
        if (withIndices)
            m_indices.resize(indexBytes);
        if (withDeep)
            m_deep.resize(deepBytes);
    } catch (const std::bad_alloc &) {
        // m_picture is still unassigned here; the share stays held by this object.
        return Outcome::OutOfMemory;
    }

    m_picture = picture;
    std::int32_t w = 0, h = 0;
    PixelTurn::turnedSize(facing, pixmap.w, pixmap.h, w, h);
    // A stride of 0 means rows without padding: 100 pixels of 3 bytes give 300.
    const auto packed = [](const auto &view, std::int64_t bytesPerPixel) {
        return view.stride ? view.stride : view.w * bytesPerPixel;
    };
    PixelTurn::turn(facing, pixmap.samples, pixmap.w, pixmap.h, pixmap.n, packed(pixmap, pixmap.n),
                    m_pixels);
    m_picture.pixmap.w = w;
    m_picture.pixmap.h = h;
    m_picture.pixmap.stride = static_cast<std::int64_t>(w) * pixmap.n;
    m_picture.pixmap.samples = m_pixels.data();
    if (withIndices) {
        PixelTurn::turn(facing, indexed.indices, indexed.w, indexed.h, 1, packed(indexed, 1),
                        m_indices);
        m_picture.indexed.w = w;
        m_picture.indexed.h = h;
        m_picture.indexed.stride = w;
        m_picture.indexed.indices = m_indices.data();
    } else {
        // Otherwise the copied view would still point at the unturned indices.
        m_picture.indexed = {};
    }
    if (withDeep) {
        PixelTurn::turn(facing, deep.samples, deep.w, deep.h, deep.n * 2, packed(deep, deep.n * 2),
                        m_deep);
        m_picture.deep.w = w;
        m_picture.deep.h = h;
        m_picture.deep.stride = static_cast<std::int64_t>(w) * deep.n * 2;
        m_picture.deep.samples = m_deep.data();
    } else {
        m_picture.deep = {};
    }
    // With the sides swapped, 300 x 150 ppi becomes 150 x 300.
    if (facing.swapsSides())
        std::swap(m_picture.resolution.xPpi, m_picture.resolution.yPpi);
    // The stored forms show the picture as stored, no longer as these pixels.
    m_picture.originalJpeg = {};
    m_picture.stored = {};
    m_picture.prepared = nullptr;
    m_picture.orientation = {imaging::Orientation::Kind::Quarter};
    return Outcome::Turned;
}

} // namespace tt::save
