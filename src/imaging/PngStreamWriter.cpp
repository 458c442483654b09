/*
 * Turns bands of pixels into a PNG while holding just a few rows and one output buffer. The
 * constructor starts zlib and writes what precedes the image data; writeRows then filters each row
 * and passes it through deflateSome, which sends compressed bytes on whenever the buffer fills.
 * finish drains zlib and closes the file, so it must come last, once the rows add up to the
 * height. encode runs that whole sequence from a band source.
 */
#include "imaging/PngStreamWriter.h"

#include <string>
#include <utility>

#include "imaging/PngChunkWriter.h"
#include "imaging/PngRows.h"

namespace tt::imaging {

PngStreamWriter::PngStreamWriter(OutputFile &out, std::int32_t w, std::int32_t h, int n,
                                 bool keepAlpha, bool twoLevels, const Resolution &resolution,
                                 const ColourTag &colour)
    : m_out(out), m_w(w), m_h(h), m_n(n), m_dn(!keepAlpha && n > 1 ? n - 1 : n),
      m_twoLevels(twoLevels && n == 1) {
    // Returning here leaves m_ready false: nothing is written, writeRows refuses every band and
    // the destructor has no zlib state to free.
    if ((n != 1 && n != 2 && n != 4) || w <= 0 || h <= 0)
        return;
    if (deflateInit(&m_zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        return;
    m_ready = true;
    // One filter byte plus the data: 10 pixels at two levels take (10 + 7) / 8 + 1 = 3 bytes, 10
    // pixels of RGB take 31.
    m_row.resize(m_twoLevels ? (static_cast<std::size_t>(w) + 7) / 8 + 1
                             : static_cast<std::size_t>(w) * m_dn + 1);
    if (!m_twoLevels) {
        m_samples.resize(m_row.size() - 1);
        m_prior.resize(m_row.size() - 1);
        m_candidate.resize(m_row.size());
    }
    m_chunk.resize(kChunkBytes);
    m_zs.next_out = m_chunk.data();
    m_zs.avail_out = static_cast<uInt>(m_chunk.size());
    png::Header header =
        m_twoLevels ? png::Header::twoLevel(w, h) : png::Header::ofComponents(w, h, m_dn);
    png::writeStart(m_out, header.withResolution(resolution).withColour(colour));
}

PngStreamWriter::~PngStreamWriter() {
    if (m_ready)
        deflateEnd(&m_zs);
}

// Runs deflate until it has taken all the input or, with Z_FINISH, until the stream ends. If the
// buffer fills just as the input runs out, one more call follows, since zlib may still hold
// output; a Z_BUF_ERROR from that call is harmless and ends the loop.
bool PngStreamWriter::deflateSome(int flush) {
    for (;;) {
        const int status = deflate(&m_zs, flush);
        if (status == Z_STREAM_ERROR) {
            m_broken = true;
            return false;
        }
        const bool full = m_zs.avail_out == 0;
        const bool done = status == Z_STREAM_END;
        // The last chunk is usually partial; the size test keeps a stream that ends on an empty
        // buffer from adding an empty chunk.
        if (full || (done && m_zs.avail_out < m_chunk.size())) {
            png::writeData(m_out, m_chunk.data(), m_chunk.size() - m_zs.avail_out);
            m_zs.next_out = m_chunk.data();
            m_zs.avail_out = static_cast<uInt>(m_chunk.size());
        }
        if (done)
            return true;
        // Without Z_FINISH, zlib is done with the input once it leaves room in the output.
        if (flush != Z_FINISH && !full && m_zs.avail_in == 0)
            return true;
    }
}

bool PngStreamWriter::writeRows(const PixmapView &band) {
    // A band that doesn't fit marks the writer broken for good, so finish refuses too.
    if (!m_ready || m_broken || band.w != m_w || band.n != m_n || band.h < 0 ||
        m_rows + band.h > m_h || (band.h > 0 && !band.samples)) {
        m_broken = true;
        return false;
    }
    for (std::int64_t y = 0; y < band.h && m_out.good(); ++y) {
        if (m_twoLevels) {
            png::twoLevelRow(band, y, m_row.data());
        } else {
            png::sampleRow(band, y, m_dn, false, m_samples.data());
            // m_prior outlives the call, so a band's first row is filtered against the last row of
            // the band before; only the picture's top row has none.
            png::bestFilterRow(m_samples.data(), m_rows + y > 0 ? m_prior.data() : nullptr,
                               m_samples.size(), m_dn, m_row.data(), m_candidate.data());
            std::swap(m_samples, m_prior);
        }
        m_zs.next_in = m_row.data();
        m_zs.avail_in = static_cast<uInt>(m_row.size());
        if (!deflateSome(Z_NO_FLUSH))
            return false;
    }
    m_rows += band.h;
    return m_out.good();
}

platform::Result<void> PngStreamWriter::finish() {
    // Output failure comes first because it also cuts the rows short, and would otherwise be
    // reported as an encoding failure.
    if (!m_out.good())
        return m_out.status();
    // zlib refuses to start only for want of memory.
    if (!m_ready)
        return platform::Error::refusedForMemory("not enough memory for the PNG writer");
    if (m_broken || m_rows != m_h)
        return platform::Error::refused("the PNG writer could not encode this picture");
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    if (!deflateSome(Z_FINISH))
        return platform::Error::refused("the PNG writer could not encode this picture");
    png::writeEnd(m_out);
    return m_out.status();
}

platform::Result<void> PngStreamWriter::encode(const PixmapView &shape, BandSource &source,
                                               OutputFile &out, const Resolution &resolution,
                                               const ColourTag &colour) {
    PngStreamWriter writer(out, shape.w, shape.h, shape.n, !source.opaque(), source.twoLevels(),
                           resolution, colour);
    PixmapView band;
    while (out.good()) {
        if (!source.nextBand(band))
            return source.refusedMemory()
                       ? platform::Error::refusedForMemory(
                             "not enough memory for the picture's rows")
                       : platform::Error::refused("the picture's rows could not be decoded");
        if (band.h == 0)
            break;
        // No error is returned here: finish finds the cause in the output's status or the writer's
        // state.
        if (!writer.writeRows(band))
            break;
    }
    return writer.finish();
}

} // namespace tt::imaging
