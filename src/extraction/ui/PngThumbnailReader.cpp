#include "extraction/ui/PngThumbnailReader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace tt::extraction {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t bigEndian32(const std::uint8_t *p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0; // bytes per pixel
    bool alpha = false;
};

// The header and the compressed data of a PNG this reader takes; false for any other file.
bool readChunks(Bytes file, Header &header, std::vector<Bytes> &data) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return false;
    std::size_t at = 8;
    bool seenHeader = false;
    while (true) {
        if (file.size() - at < 12)
            return false; // ends before IEND
        const std::uint32_t length = bigEndian32(file.data() + at);
        if (length > file.size() - at - 12)
            return false;
        const std::uint8_t *type = file.data() + at + 4;
        const Bytes body(type + 4, length);
        const std::uint32_t stored = bigEndian32(type + 4 + length);
        if (libdeflate_crc32(0, type, 4 + length) != stored)
            return false;
        at += 12 + std::size_t{length};

        const auto is = [type](const char *name) { return std::memcmp(type, name, 4) == 0; };
        if (!seenHeader) {
            // IHDR: width, height, depth 8, gray / RGB / gray-alpha / RGBA, no interlacing.
            if (!is("IHDR") || length != 13)
                return false;
            header.width = bigEndian32(body.data());
            header.height = bigEndian32(body.data() + 4);
            const std::uint8_t depth = body[8], colour = body[9];
            if (depth != 8 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            switch (colour) {
            case 0:
                header.channels = 1;
                break;
            case 2:
                header.channels = 3;
                break;
            case 4:
                header.channels = 2;
                break;
            case 6:
                header.channels = 4;
                break;
            default:
                return false; // a palette
            }
            header.alpha = colour == 4 || colour == 6;
            seenHeader = true;
        } else if (is("IDAT")) {
            data.push_back(body);
        } else if (is("IEND")) {
            return !data.empty();
        } else if (is("PLTE")) {
            // A suggested palette of a true-colour picture changes nothing; one of a gray
            // picture is an error the image reader tells.
            if (header.channels < 3)
                return false;
        } else if (is("tRNS") || (type[0] & 0x20) == 0) {
            // A transparent colour, or a critical chunk this reader does not know.
            return false;
        }
    }
}

std::uint8_t paeth(int left, int up, int upLeft) {
    const int p = left + up - upLeft;
    const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(pb <= pc ? up : upLeft);
}

// Four bytes added lane by lane, without carries between them.
std::uint32_t addBytes(std::uint32_t a, std::uint32_t b) {
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// Undoes the row's filter in place; false for an unknown filter type.
bool unfilter(std::uint8_t type, std::uint8_t *row, const std::uint8_t *previous, std::size_t bytes,
              std::size_t bpp) {
    switch (type) {
    case 0:
        return true;
    case 1:
        if (bpp == 4) {
            // The filter of the pass's own files: one pixel at a time rather than one byte.
            std::uint32_t left = 0;
            for (std::size_t i = 0; i < bytes; i += 4) {
                std::uint32_t pixel;
                std::memcpy(&pixel, row + i, 4);
                left = addBytes(pixel, left);
                std::memcpy(row + i, &left, 4);
            }
            return true;
        }
        for (std::size_t i = bpp; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + ((left + previous[i]) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int upLeft = i >= bpp ? previous[i - bpp] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, previous[i], upLeft));
        }
        return true;
    default:
        return false;
    }
}

// The rows of the compressed data, one at a time, each with its filter byte first.
class RowInflater {
public:
    explicit RowInflater(const std::vector<Bytes> &data) : m_data(data) {
        m_good = inflateInit(&m_stream) == Z_OK;
    }
    ~RowInflater() {
        if (m_good)
            inflateEnd(&m_stream);
    }
    RowInflater(const RowInflater &) = delete;
    RowInflater &operator=(const RowInflater &) = delete;

    // Fills row whole; false when the data is damaged or ends first.
    bool next(std::uint8_t *row, std::size_t bytes) {
        if (!m_good)
            return false;
        m_stream.next_out = row;
        m_stream.avail_out = static_cast<uInt>(bytes);
        while (m_stream.avail_out > 0) {
            if (m_stream.avail_in == 0) {
                if (m_next == m_data.size())
                    return false;
                const Bytes piece = m_data[m_next++];
                m_stream.next_in = const_cast<Bytef *>(piece.data());
                m_stream.avail_in = static_cast<uInt>(piece.size());
                continue;
            }
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END && m_stream.avail_out > 0)
                return false;
            if (status != Z_OK && status != Z_STREAM_END)
                return false;
        }
        return true;
    }

private:
    const std::vector<Bytes> &m_data;
    std::size_t m_next = 0;
    z_stream m_stream{};
    bool m_good = false;
};

// Where a source pixel falls in the square: the target column it starts in and the weight it
// gives that column; the rest of its size units go to the next one. Each source pixel covers
// size units of the target's w units per column, so the weights are whole numbers and every
// sum stays exact until the last division. (Rows are spread the same way, counted as they come.)
struct Spread {
    std::vector<std::uint8_t> target;
    std::vector<std::uint8_t> weight;
    Spread(std::uint32_t sourceLength, int size) : target(sourceLength), weight(sourceLength) {
        const std::uint64_t s = static_cast<std::uint64_t>(size);
        std::uint64_t boundary = sourceLength; // the end of target 0, in units
        std::uint64_t column = 0;
        for (std::uint64_t x = 0; x < sourceLength; ++x) {
            const std::uint64_t start = x * s, end = start + s;
            target[x] = static_cast<std::uint8_t>(column);
            weight[x] = static_cast<std::uint8_t>(std::min(end, boundary) - start);
            if (end >= boundary) {
                ++column;
                boundary += sourceLength;
            }
        }
    }
};

// The picture averaged into size x size, laid over white.
class AreaAverage {
public:
    AreaAverage(const Header &header, int size)
        : m_size(size), m_colours(header.channels >= 3 ? 3 : 1), m_alpha(header.alpha),
          m_channels(header.channels), m_columns(header.width, size), m_height(header.height),
          m_rowBoundary(header.height), m_divisor(std::uint64_t{header.width} * header.height),
          m_row(static_cast<std::size_t>(size + 1) * m_colours),
          m_current(m_row.size() - m_colours), m_next(m_current.size()),
          m_image(size, size, QImage::Format_RGB32), m_width(header.width) {}

    // Adds source row y, unfiltered.
    void add(std::uint32_t y, const std::uint8_t *row) {
        std::fill(m_row.begin(), m_row.end(), 0);
        if (m_colours == 3)
            m_alpha ? across<true, true>(row) : across<true, false>(row);
        else
            m_alpha ? across<false, true>(row) : across<false, false>(row);

        // Rows are spread as columns are, counted as they come: the height is the file's
        // word, and a table of it could be anything.
        const std::uint64_t s = static_cast<std::uint64_t>(m_size);
        const std::uint64_t start = std::uint64_t{y} * s, end = start + s;
        const std::uint64_t first = std::min(end, m_rowBoundary) - start, second = s - first;
        for (std::size_t i = 0; i < m_current.size(); ++i)
            m_current[i] += std::uint64_t{m_row[i]} * first;
        if (second != 0)
            for (std::size_t i = 0; i < m_next.size(); ++i)
                m_next[i] += std::uint64_t{m_row[i]} * second;
        // A target row is whole once a source row reaches its end.
        if (end >= m_rowBoundary && m_targetRow < m_size) {
            emitRow(m_targetRow++);
            m_rowBoundary += m_height;
        }
    }

    const QImage &image() const { return m_image; }

private:
    // One row into m_row: each pixel laid over white, rounded to whole levels, and spread
    // over its one or two target columns.
    // Each colour laid over white by its alpha, rounded to a whole level.
    static std::uint32_t overWhite(std::uint32_t colour, std::uint32_t alpha) {
        const std::uint32_t t = colour * alpha + 255 * (255 - alpha) + 128;
        return (t + (t >> 8)) >> 8; // t / 255, rounded
    }

    template <bool Rgb, bool Alpha> void across(const std::uint8_t *row) {
        constexpr std::size_t kChannels = (Rgb ? 3 : 1) + (Alpha ? 1 : 0);
        const std::uint32_t s = static_cast<std::uint32_t>(m_size);
        const std::uint8_t *target = m_columns.target.data();
        const std::uint8_t *weight = m_columns.weight.data();
        std::uint32_t *sums = m_row.data();
        // The sums of the column being filled stay in registers (one variable each, so that the
        // compiler keeps them there): added in memory, each pixel would wait for the store of
        // the one before it.
        std::uint32_t r = 0, g = 0, b = 0;    // this column's
        std::uint32_t nr = 0, ng = 0, nb = 0; // the next one's, from a pixel split between them
        std::size_t column = 0;
        const auto store = [&] {
            std::uint32_t *into = sums + column * (Rgb ? 3 : 1);
            into[0] += r;
            if constexpr (Rgb) {
                into[1] += g;
                into[2] += b;
            }
        };
        for (std::uint32_t x = 0; x < m_width; ++x, row += kChannels) {
            std::uint32_t vr = row[0], vg = 0, vb = 0;
            if constexpr (Rgb) {
                vg = row[1];
                vb = row[2];
            }
            if constexpr (Alpha) {
                const std::uint32_t a = row[kChannels - 1];
                vr = overWhite(vr, a);
                if constexpr (Rgb) {
                    vg = overWhite(vg, a);
                    vb = overWhite(vb, a);
                }
            }
            if (target[x] != column) {
                store();
                r = nr, g = ng, b = nb;
                nr = ng = nb = 0;
                column = target[x];
            }
            const std::uint32_t w = weight[x], rest = s - w;
            r += vr * w;
            nr += vr * rest;
            if constexpr (Rgb) {
                g += vg * w;
                b += vb * w;
                ng += vg * rest;
                nb += vb * rest;
            }
        }
        store();
        ++column;
        r = nr, g = ng, b = nb;
        store(); // into the spare column when the last pixel was not split
    }

    void emitRow(int targetRow) {
        auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(targetRow));
        // A multiplication in place of a division per sum; the sums are below 2^48, so the
        // product is within far less than half a level of the quotient.
        const double scale = 1.0 / static_cast<double>(m_divisor);
        for (int x = 0; x < m_size; ++x) {
            const std::uint64_t *sums = m_current.data() + static_cast<std::size_t>(x) * m_colours;
            int c[3];
            for (std::size_t i = 0; i < m_colours; ++i)
                c[i] = std::min(255, static_cast<int>(static_cast<double>(sums[i]) * scale + 0.5));
            out[x] = m_colours == 3 ? qRgb(c[0], c[1], c[2]) : qRgb(c[0], c[0], c[0]);
        }
        m_current.swap(m_next);
        std::fill(m_next.begin(), m_next.end(), 0);
    }

    const int m_size;
    const std::size_t m_colours;
    const bool m_alpha;
    const std::size_t m_channels;
    const Spread m_columns;
    const std::uint64_t m_height;
    std::uint64_t m_rowBoundary; // the end of the target row being filled, in units
    int m_targetRow = 0;
    const std::uint64_t m_divisor;        // width * height: the units of a target pixel
    std::vector<std::uint32_t> m_row;     // the current source row, averaged across (one spare)
    std::vector<std::uint64_t> m_current; // the target row being filled
    std::vector<std::uint64_t> m_next;    // the one after it, for a row split between them
    QImage m_image;
    const std::uint32_t m_width;
};

} // namespace

QImage PngThumbnailReader::read(const QByteArray &file, int size) {
    if (size <= 0 || size > 255)
        return {};
    Header header;
    std::vector<Bytes> data;
    if (!readChunks(Bytes(reinterpret_cast<const std::uint8_t *>(file.constData()),
                          static_cast<std::size_t>(file.size())),
                    header, data))
        return {};
    const auto side = static_cast<std::uint32_t>(size);
    // The sums of the averaging hold 255 * width * height: up to 2^40 pixels.
    if (header.width < side || header.height < side || header.width > (1u << 31) - 1 ||
        header.height > (1u << 31) - 1 ||
        std::uint64_t{header.width} * header.height > (std::uint64_t{1} << 40))
        return {};
    const std::uint64_t rowBytes = std::uint64_t{header.width} * header.channels;
    if (rowBytes > static_cast<std::uint64_t>(kMaxRowBytes))
        return {};

    const auto bytes = static_cast<std::size_t>(rowBytes);
    const auto bpp = static_cast<std::size_t>(header.channels);
    AreaAverage average(header, size);
    const std::uint64_t whole = std::uint64_t{header.height} * (rowBytes + 1);
    if (whole <= static_cast<std::uint64_t>(kWholeBytes)) {
        // Small enough to inflate at once, which libdeflate does several times faster than
        // zlib's stream.
        std::vector<std::uint8_t> joined;
        Bytes compressed = data.front();
        if (data.size() > 1) {
            for (const Bytes piece : data)
                joined.insert(joined.end(), piece.begin(), piece.end());
            compressed = Bytes(joined);
        }
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(whole));
        const std::vector<std::uint8_t> zeros(bytes);
        libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
        if (!inflater)
            return {};
        std::size_t inflated = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(
            inflater, compressed.data(), compressed.size(), rows.data(), rows.size(), &inflated);
        libdeflate_free_decompressor(inflater);
        if (result != LIBDEFLATE_SUCCESS || inflated != rows.size())
            return {};
        const std::uint8_t *previous = zeros.data();
        for (std::uint32_t y = 0; y < header.height; ++y) {
            std::uint8_t *row = rows.data() + std::size_t{y} * (bytes + 1);
            if (!unfilter(row[0], row + 1, previous, bytes, bpp))
                return {};
            average.add(y, row + 1);
            previous = row + 1;
        }
        return average.image();
    }

    // Larger: a row at a time, holding two.
    std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(bytes + 1),
                                         std::vector<std::uint8_t>(bytes + 1)};
    RowInflater inflater(data);
    for (std::uint32_t y = 0; y < header.height; ++y) {
        std::uint8_t *row = rows[y & 1].data();
        const std::uint8_t *previous = rows[(y & 1) ^ 1].data() + 1;
        if (!inflater.next(row, bytes + 1) || !unfilter(row[0], row + 1, previous, bytes, bpp))
            return {};
        average.add(y, row + 1);
    }
    return average.image();
}

} // namespace tt::extraction
