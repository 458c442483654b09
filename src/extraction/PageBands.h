#pragma once

#include <cstdint>
#include <vector>

#include "imaging/BandSource.h"
#include "imaging/Pixmap.h"

struct fz_context;
struct fz_display_list;
struct fz_pixmap;
struct pdf_document;

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

// A page rendered a band of rows at a time: the page's drawing is recorded once, then played
// into one band-sized pixmap after the other, each laid over white as a saved page render is.
// What it holds is the recording and one band, whatever the page's size in pixels.
class PageBands : public imaging::BandSource {
public:
    // Bytes of pixels per band, about, unless the run's bound asks for less.
    static constexpr std::int64_t kBandBytes = std::int64_t{4} << 20;

    // The recording and each band stop in the middle when a stop is requested on stop (null:
    // none); a cut band gives no rows (nextBand() false). A band holds about bandBytes of
    // pixels, at least one row.
    PageBands(fz_context *ctx, pdf_document *doc, int index, double dpi,
              const platform::RunControl *stop = nullptr, std::int64_t bandBytes = kBandBytes);
    ~PageBands() override;
    PageBands(const PageBands &) = delete;
    PageBands &operator=(const PageBands &) = delete;

    // Loads page index (from 0) and records its drawing; false when the page can't be loaded.
    // A failure while running the page keeps what was recorded before it.
    bool open();
    // RGB with alpha (n = 4), samples empty; valid after open().
    const imaging::PixmapView &shape() const { return m_shape; }

    bool nextBand(imaging::PixmapView &band) override;
    bool refusedMemory() const override { return m_refusedMemory; }
    // Laid over white: no pixel shows through.
    bool opaque() const override { return true; }
    // The recording or a band was cut by the stop.
    bool stopped() const { return m_stopped; }
    // The page's content could not be read in full (see PageReading); valid after open().
    bool readInPart() const { return m_readInPart; }

private:
    // One band, as nextBand hands it out.
    bool makeBand(imaging::PixmapView &band);

    bool m_refusedMemory = false;
    fz_context *m_ctx;
    pdf_document *m_doc;
    int m_index;
    double m_dpi;
    const platform::RunControl *m_stop;
    std::int64_t m_bandBytes;
    bool m_stopped = false;
    bool m_readInPart = false;
    fz_display_list *m_list = nullptr;
    fz_pixmap *m_band = nullptr;
    std::vector<std::uint8_t> m_flattened;
    int m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
    int m_next = 0; // the next band's first row, from m_y0
    int m_bandRows = 1;
    imaging::PixmapView m_shape;
};

} // namespace tt::extraction
