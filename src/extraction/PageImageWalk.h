#pragma once

#include <vector>

#include "extraction/ImageFacts.h"

struct fz_context;
struct fz_image;
struct pdf_document;

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

// Runs one page of an open document through a device that draws nothing and notes every image
// the page draws (its content, its forms, patterns and annotations), with the size it is drawn
// at. Images that come from an object are told by their object number; the others are the
// page's inline images, numbered from 1 in drawing order.
class PageImageWalk {
public:
    struct Found {
        PagePlacement placement;
        fz_image *image = nullptr; // kept while the walk lives
    };

    // The walk stops in the middle when a stop is requested on stop (null: none).
    PageImageWalk(fz_context *ctx, pdf_document *doc, const platform::RunControl *stop = nullptr)
        : m_ctx(ctx), m_doc(doc), m_stop(stop) {}
    ~PageImageWalk();
    PageImageWalk(const PageImageWalk &) = delete;
    PageImageWalk &operator=(const PageImageWalk &) = delete;

    // Walks page index (from 0). False when the page can't be loaded; a fault in its content
    // keeps what was found before it.
    bool walk(int pageIndex);
    const std::vector<Found> &found() const { return m_found; }
    // The last walk was cut by the stop: what it found is not the page's all.
    bool stopped() const { return m_stopped; }
    // The last walk's page drew more than a page can (see LibraryStop::cutShort): its walk
    // ended there, with what it found.
    bool cutShort() const { return m_cutShort; }

    // The facts of image object num from its dictionary; false when it is no image. With
    // askDecoder, a JPEG 2000 stream's own colour space and depth where the dictionary has none.
    static bool objectFacts(fz_context *ctx, pdf_document *doc, int num, ImageFacts &facts,
                            bool askDecoder = true);

private:
    void release();

    fz_context *m_ctx;
    pdf_document *m_doc;
    const platform::RunControl *m_stop;
    bool m_stopped = false;
    bool m_cutShort = false;
    std::vector<Found> m_found;
};

} // namespace tt::extraction
