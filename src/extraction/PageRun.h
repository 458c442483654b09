#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

// Runs the page's drawing into the device that makeDevice gives (called inside, so that its
// failure is one of the run's), then closes and drops the device. A broken content stream
// still leaves what was drawn before the fault, so a failure here is no failure of the page.
template <class MakeDevice>
void runPageInto(fz_context *ctx, pdf_page *page, fz_matrix ctm, MakeDevice makeDevice) {
    fz_device *dev = nullptr;
    fz_var(dev);
    fz_try(ctx) {
        dev = makeDevice();
        pdf_run_page(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) {}
}

} // namespace tt::extraction
