#pragma once

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "imaging/BandSource.h"
#include "imaging/ColourTag.h"
#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "imaging/Resolution.h"
#include "platform/Result.h"

namespace tt::imaging {

// A PNG written as its rows arrive: the same layout as the save run's PNG encoder (8 bits per
// sample, each row with the filter png::bestFilterRow picks; a bit a pixel, unfiltered, for a
// picture of black and white alone), compressed by one zlib stream whose output goes out as an
// IDAT chunk each time its buffer fills. What it holds is that buffer, the row before and a
// few filtered rows, whatever the size of the picture.
class PngStreamWriter {
public:
    // Bytes of compressed data per IDAT chunk.
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

    // A w x h picture of n components (1, 2 or 4) into out, which the caller publishes; without
    // keepAlpha the last of two or four components is left out. With twoLevels, a picture of
    // one component whose samples are all 0 or 255 goes out a bit a pixel.
    // A known resolution goes out as pHYs, the colour tag as iCCP or sRGB.
    PngStreamWriter(OutputFile &out, std::int32_t w, std::int32_t h, int n, bool keepAlpha = true,
                    bool twoLevels = false, const Resolution &resolution = {},
                    const ColourTag &colour = {});
    ~PngStreamWriter();
    PngStreamWriter(const PngStreamWriter &) = delete;
    PngStreamWriter &operator=(const PngStreamWriter &) = delete;

    // The next rows, of the width and components given at construction.
    bool writeRows(const PixmapView &band);
    // After the last row: the end of the compressed data and of the file. Refused when fewer
    // or more rows came than the header promised.
    platform::Result<void> finish();

    // Every band of source, then finish(), the alpha left out when the source is opaque and
    // a bit a pixel when its samples are two levels.
    // Refused when a band could not be made.
    static platform::Result<void> encode(const PixmapView &shape, BandSource &source,
                                         OutputFile &out, const Resolution &resolution = {},
                                         const ColourTag &colour = {});

private:
    bool deflateSome(int flush);

    OutputFile &m_out;
    std::int32_t m_w;
    std::int32_t m_h;
    int m_n;
    int m_dn; // components written per pixel
    bool m_twoLevels;
    std::int64_t m_rows = 0;
    z_stream m_zs{};
    bool m_ready = false;
    bool m_broken = false;
    std::vector<std::uint8_t> m_row;              // filtered, the filter byte first
    std::vector<std::uint8_t> m_samples, m_prior; // this row and the one before, unfiltered
    std::vector<std::uint8_t> m_candidate;
    std::vector<std::uint8_t> m_chunk;
};

} // namespace tt::imaging
