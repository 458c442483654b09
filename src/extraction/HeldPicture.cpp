/*
 * Makes a deep copy of an extracted picture in the constructor. The record is copied first, with
 * its views still on the caller's memory; then each pixel view, palette and byte span is copied
 * into a buffer of the object and pointed at it. The record's views hold only as long as the
 * object does.
 */
#include "extraction/HeldPicture.h"

#include <cstring>

namespace tt::extraction {

namespace {

// The returned span looks into the vector, which must not be resized afterwards. Empty input gives
// an empty span and leaves the vector alone.
std::span<const std::uint8_t> copyOf(std::span<const std::uint8_t> bytes,
                                     std::vector<std::uint8_t> &into) {
    if (bytes.empty())
        return {};
    into.assign(bytes.begin(), bytes.end());
    return into;
}

} // namespace

HeldPicture::HeldPicture(const ExtractedPicture &picture) : m_picture(picture) {
    imaging::PixmapView &pixmap = m_picture.pixmap;
    if (pixmap.samples && pixmap.w > 0 && pixmap.h > 0) {
        // Packed rows: the stride of the copy is the row's own length.
        const std::size_t rowBytes = static_cast<std::size_t>(pixmap.w) * pixmap.n;
        // A stride of 0 means packed rows. With w 100, n 3 and stride 304, each row gives 300
        // bytes and the 4 of padding are left behind.
        const std::int64_t stride =
            pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(rowBytes);
        m_samples.reset(new std::uint8_t[rowBytes * static_cast<std::size_t>(pixmap.h)]);
        for (std::int64_t y = 0; y < pixmap.h; ++y)
            std::memcpy(m_samples.get() + y * rowBytes, pixmap.samples + y * stride, rowBytes);
        pixmap.samples = m_samples.get();
        pixmap.stride = static_cast<std::int64_t>(rowBytes);
    }
    imaging::PixmapView &deep = m_picture.deep;
    if (deep.samples && deep.w > 0 && deep.h > 0) {
        // Copied in one block with its padding, so the stride stays as it was.
        const std::size_t bytes = static_cast<std::size_t>(deep.stride) * deep.h;
        m_deep.reset(new std::uint8_t[bytes]);
        std::memcpy(m_deep.get(), deep.samples, bytes);
        deep.samples = m_deep.get();
    } else {
        deep = {};
    }
    imaging::IndexedView &indexed = m_picture.indexed;
    if (indexed.indices && indexed.w > 0 && indexed.h > 0 && indexed.entries > 0) {
        const auto rowBytes = static_cast<std::size_t>(indexed.w);
        const std::int64_t stride = indexed.stride ? indexed.stride : indexed.w;
        m_indices.reset(new std::uint8_t[rowBytes * static_cast<std::size_t>(indexed.h)]);
        for (std::int64_t y = 0; y < indexed.h; ++y)
            std::memcpy(m_indices.get() + y * rowBytes, indexed.indices + y * stride, rowBytes);
        // Four bytes per entry: 256 entries take 1024 bytes.
        m_palette.assign(indexed.palette,
                         indexed.palette + static_cast<std::size_t>(indexed.entries) * 4);
        indexed.indices = m_indices.get();
        indexed.stride = indexed.w;
        indexed.palette = m_palette.data();
    } else {
        indexed = {};
    }
    m_picture.originalJpeg = copyOf(picture.originalJpeg, m_jpeg);
    m_picture.stored.bytes = copyOf(picture.stored.bytes, m_stored);
    m_picture.stored.globals = copyOf(picture.stored.globals, m_globals);
    m_picture.colour.profile = copyOf(picture.colour.profile, m_profile);
}

} // namespace tt::extraction
