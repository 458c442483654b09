#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <optional>

#include "extraction/LibraryStop.h"
#include "extraction/PageReading.h"

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

// Runs the page's drawing into the device that makeDevice gives (called inside, so that its
// failure is one of the run's), then closes and drops the device. A broken content stream
// still leaves what was drawn before the fault, so a failure here is no failure of the page.
// The run stops in the middle when a stop is requested on stop (see LibraryStop); true then:
// what was drawn is cut and must not be taken for the page.
//
// With readInPart, it is set to whether the page's content could not be read in full
// (PageReading), or drew more than any page does and was cut short; false for a run the stop
// cut.
template <class MakeDevice>
bool runPageInto(fz_context *ctx, pdf_page *page, fz_matrix ctm, MakeDevice makeDevice,
                 const platform::RunControl *stop,
                 LibraryStop::Target kind = LibraryStop::Target::Draws,
                 bool *readInPart = nullptr) {
    LibraryStop guard(stop);
    std::optional<PageReading> reading;
    if (readInPart)
        reading.emplace(ctx);
    fz_device *target = nullptr;
    fz_device *dev = nullptr;
    bool threw = false;
    fz_var(target);
    fz_var(dev);
    fz_var(threw);
    fz_try(ctx) {
        target = makeDevice();
        dev = guard.wrap(ctx, target, kind);
        pdf_run_page(ctx, page, dev, ctm, guard.cookie());
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, target);
    }
    fz_catch(ctx) {
        threw = true;
    }
    if (readInPart)
        *readInPart = guard.cutShort() ||
                      (!guard.stopped() && reading->readInPart(page, *guard.cookie(), threw,
                                                               [&] { return guard.stopped(); }));
    return guard.stopped();
}

// Renders page index (from 0) of doc at dpi pixels per inch onto transparent black. A failure
// while running the page keeps what was drawn; nullptr when the page can't be loaded or a stop
// cut its run (*stopped then set). With readInPart, it is set to whether the page's content
// could not be read in full.
fz_pixmap *renderPixmap(fz_context *ctx, pdf_document *doc, int index, double dpi,
                        const platform::RunControl *stop, bool *stopped,
                        bool *readInPart = nullptr);

} // namespace tt::extraction
