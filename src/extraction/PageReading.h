#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/LibraryAllocator.h"

namespace tt::extraction {

// Tells whether a page's run read its content in full. The library draws what it can of a
// damaged page and says what it could not only through its cookie and its warnings:
// - the cookie counts the errors of the content itself: syntax errors, operators it does not
//   know, resources that are missing or fail to load (an XObject, a shading, a colour space);
// - a content stream that is missing, or is no stream, is warned of by name;
// - a stream that ends early (cut by the end of the file, or breaking off inside its filter) is
//   warned of only by the filter ("premature end of data", "read error; treating as end of
//   file"), which does not say which stream it read, or as a /Length that is not where the
//   stream ends ("PDF stream Length incorrect"), which a producer's wrong length gives too. Images
//   and fonts read their data through the same filters, and both are cached: a cut image or font
//   warns on the first page that draws it only, and the image is a partial picture of its own.
//   So such a warning is checked against the page's own streams (its contents, the forms and
//   tiling patterns of its resources, its annotations' appearances), read once more; only a
//   cut one among them makes the page read in part, and of a wrong /Length only one that the
//   end of the file cuts before its "endstream".
// Harmless warnings (a transfer function ignored, a font substituted) are not looked at. A run
// the memory bound cut short is not judged: that page is partial for want of memory, and its
// file is not damaged.
//
// While it lives, the context's warnings pass through it (and on to the handler before it).
class PageReading {
public:
    explicit PageReading(fz_context *ctx);
    ~PageReading();
    PageReading(const PageReading &) = delete;
    PageReading &operator=(const PageReading &) = delete;

    // After the run of page with cookie (threw: the run ended in an error it did not catch
    // itself): true when the page's content could not be read in full. stopped is asked
    // between the streams read again, and ends the check with false.
    template <class Stopped>
    bool readInPart(pdf_page *page, const fz_cookie &cookie, bool threw, Stopped stopped) {
        return judge(
            page, cookie, threw, [](void *s) { return (*static_cast<Stopped *>(s))(); }, &stopped);
    }

private:
    bool judge(pdf_page *page, const fz_cookie &cookie, bool threw, bool (*stopped)(void *),
               void *stoppedState);
    // Whether one of page's own streams ends early when read again.
    bool ownStreamCut(pdf_page *page, bool (*stopped)(void *), void *stoppedState);
    static void warning(void *user, const char *message);
    static void error(void *user, const char *message);

    fz_context *m_ctx;
    fz_warning_cb *m_previousWarning;
    void *m_previousWarningUser;
    fz_error_cb *m_previousError;
    void *m_previousErrorUser;
    LibraryAllocator::Refusals m_before;
    // Warned during the run: of the page's content, or of a stream that ended early.
    bool m_contentFault = false;
    bool m_streamEnded = false;
    // While the page's streams are read again: their lines are ours, not the page's, and go
    // nowhere.
    bool m_checking = false;
    bool m_checkEnded = false;
    bool m_checkLength = false;
};

} // namespace tt::extraction
