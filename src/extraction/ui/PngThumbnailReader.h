#pragma once

#include <QByteArray>
#include <QImage>

namespace tt::extraction {

// Reads a PNG file straight into its thumbnail: the rows are inflated, unfiltered and averaged
// into the square one at a time, so the picture is never held at its full size, and no
// general-purpose conversion or scaling runs over it. The scratch files of a pass (8-bit gray,
// gray with alpha, RGB or RGBA, not interlaced) take this way; anything else is left to the
// image reader.
class PngThumbnailReader {
public:
    // The picture of file stretched to size x size by area averaging and laid over white,
    // opaque (Format_RGB32). A null image when the file is not a PNG this reader takes: another
    // bit depth, a palette, a transparent colour, interlacing, a side shorter than size (a
    // picture stretched up is left to the smooth scaling), rows wider than kMaxRowBytes, or
    // damage of any kind (a chunk's length or checksum, the compressed data, a missing row).
    static QImage read(const QByteArray &file, int size);
    // size is at most 255.

    // Rows wider than this are left to the image reader, which refuses what it can't hold.
    static constexpr qint64 kMaxRowBytes = qint64{4} << 20;
    // Pictures whose rows take at most this many bytes are inflated whole; larger ones a row
    // at a time.
    static constexpr qint64 kWholeBytes = qint64{16} << 20;
};

} // namespace tt::extraction
