#pragma once

#include <cstdint>
#include <functional>

#include "imaging/BandSource.h"
#include "imaging/Pixmap.h"

struct fz_context;
struct fz_image;
struct fz_pixmap;
struct fz_stream;
struct pdf_document;

namespace tt::extraction {

// An image object decoded a band of rows at a time from its filtered stream, each band taken
// through the same steps as the library's whole-image decode (unpacking, stencil inversion,
// decode array, palette) and then fitted to the picture record, so that the rows equal those of
// the whole image. What it holds is the stored stream and one band, whatever the image's size.
//
// Images whose decode is not a stream of rows (JPEG 2000 and the other whole-file formats), and
// those whose pixels depend on another picture (colour-key masks, a mask taken as alpha) are
// not streamed: open() says so and the caller decodes them whole.
class ImageBands : public imaging::BandSource {
public:
    // A decoded band fitted to the record; takes over the pixmap, nullptr when the library
    // failed.
    using Fit = std::function<fz_pixmap *(fz_context *, fz_pixmap *)>;
    // The view of a fitted band.
    using View = imaging::PixmapView (*)(fz_context *, fz_pixmap *);

    enum class Opened { Streaming, NotStreamable, Failed };

    // Bytes of decoded samples per band, about.
    static constexpr std::int64_t kBandBytes = std::int64_t{1} << 20;

    // warned is the flag the context's warning hook raises when the library reports data that
    // ended early.
    ImageBands(fz_context *ctx, pdf_document *doc, int num, bool &warned, Fit fit, View view);
    ~ImageBands() override;
    ImageBands(const ImageBands &) = delete;
    ImageBands &operator=(const ImageBands &) = delete;

    // Loads the image and makes its first band. withAlpha: the image's mask would become its
    // alpha; storedLabSamples: a Lab image's samples come as stored (withStoredLabSamples).
    // Failed when the image can't be loaded, or not one row comes out of its data.
    Opened open(bool withAlpha, bool storedLabSamples = false);
    // The picture's shape, samples empty; valid after open() said Streaming.
    const imaging::PixmapView &shape() const { return m_shape; }

    bool nextBand(imaging::PixmapView &band) override;
    bool refusedMemory() const override { return m_refusedMemory; }
    // The data ended before the last row (or a decoder said it did): the rows it lacks are
    // white.
    bool partial() const override { return m_partial; }
    // A stencil's rows are its alpha; every other image is fitted with an opaque one.
    bool opaque() const override;
    // A one-bit gray image whose decode array, if any, keeps black and white apart.
    bool twoLevels() const override;

private:
    // One band, as nextBand hands it out.
    bool makeBand(imaging::PixmapView &band);

    // Decodes the next band into m_band; false when the library failed.
    bool decodeBand();
    // Opens the decoded (and unpacked) stream of m_image's data; throws as the library does.
    void openStreams();
    // Flate data that broke off in the first band: the band again from what inflates before the
    // fault, when that is more. False when the library failed.
    bool salvageFlate();

    bool m_refusedMemory = false;
    fz_context *m_ctx;
    pdf_document *m_doc;
    int m_num;
    bool &m_warned;
    Fit m_fit;
    View m_view;
    fz_image *m_image = nullptr;
    fz_stream *m_stream = nullptr;
    fz_stream *m_unpacked = nullptr;
    fz_pixmap *m_band = nullptr;
    bool m_indexed = false;
    int m_bandRows = 1;
    int m_nextRow = 0;
    // The band in m_band has not been handed out yet.
    bool m_primed = false;
    bool m_partial = false;
    // The data ended before the band last decoded did.
    bool m_ended = false;
    // Pixels delivered by the data, in reading order; the rest are white.
    std::int64_t m_delivered = 0;
    imaging::PixmapView m_shape;
};

} // namespace tt::extraction
