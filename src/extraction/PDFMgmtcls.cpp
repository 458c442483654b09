// This file implements the methods of CPDFMgmtcls that make its library context and open, share,
// read and free its document; the pictures are made in ImagePictures.cpp, PagePictures.cpp and
// BandedPictures.cpp, and files written in PictureFiles.cpp.
#include "extraction/PDFMgmtcls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/FileStream.h"
#include "extraction/InlineImageProbe.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/LibraryContext.h"
#include "extraction/LibraryMessages.h"
#include "extraction/PageImageWalk.h"
#include "extraction/PageTree.h"
#include "extraction/PasswordCheck.h"
#include "extraction/StreamLength.h"
#include "imaging/Trace.h"
#include "platform/MemoryBudget.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace tt::extraction {

using imaging::trace;

CPDFMgmtcls::CPDFMgmtcls()
    : m_allocator(std::make_unique<LibraryAllocator>()), m_locks(std::make_unique<LibraryLocks>()) {
    m_ctx = LibraryContext::make(m_allocator.get(), LibraryContext::kStoreSize, m_locks.get());
    if (!m_ctx) {
        trace({"PDFMgmtcls", "CPDFMgmtcls::CPDFMgmtcls"}, "cannot create the library context");
        return;
    }
    LibraryMessages::route(m_ctx, &m_warned);
}

CPDFMgmtcls::~CPDFMgmtcls() {
    free_document();
    if (m_ctx) {
        fz_flush_warnings(m_ctx);
        fz_drop_context(m_ctx);
    }
}

void CPDFMgmtcls::set_memory_budget(platform::MemoryBudget *budget) {
    m_budget = budget;
    m_allocator->set_budget(budget);
    // Every engine of a run keeps a cache; under a small bound a few of them would fill it
    // with what their documents may never draw again.
    constexpr std::uint64_t kCachesPerBound = 8;
    if (budget && !m_document && budget->total() / kCachesPerBound < LibraryContext::kStoreSize) {
        fz_context *smaller = LibraryContext::make(
            m_allocator.get(), budget->total() / kCachesPerBound, m_locks.get());
        if (!smaller)
            return;
        if (m_ctx) {
            fz_flush_warnings(m_ctx);
            fz_drop_context(m_ctx);
        }
        m_ctx = smaller;
        LibraryMessages::route(m_ctx, &m_warned);
    }
}

void CPDFMgmtcls::set_run_control(const platform::RunControl *control) {
    m_allocator->set_run_control(control);
}

void CPDFMgmtcls::set_stop(const platform::RunControl *stop) {
    m_stop = stop;
    set_run_control(stop);
}

void CPDFMgmtcls::free_document() {
    m_inlineProbe.reset();
    m_colour.reset();
    m_pages = PageTree();
    if (m_document) {
        pdf_drop_document(m_ctx, m_document);
        m_document = nullptr;
    }
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CPDFMgmtcls::forget_decoded_images() {
    if (!m_document)
        return;
    fz_try(m_ctx) {
        pdf_empty_store(m_ctx, m_document);
    }
    fz_catch(m_ctx) { /* the images are decoded from the store then, as before */
    }
}

bool CPDFMgmtcls::open_document(const fs::path &pdf, const std::string &password) {
    return open(pdf, password, true).opened;
}

bool CPDFMgmtcls::open_document_objects(const fs::path &pdf, const std::string &password) {
    return open(pdf, password, false).opened;
}

CPDFMgmtcls::OpenOutcome CPDFMgmtcls::open(const fs::path &pdf, const std::string &password,
                                           bool withPageTree) {
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    const Opening opening = openDocument(pdf, password, withPageTree);
    m_needsPassword = opening == Opening::Locked;
    OpenOutcome outcome;
    outcome.opened = opening == Opening::Opened;
    outcome.needsPassword = m_needsPassword;
    // A refusal during a failed open (the bound, or the system's memory) is no damage.
    outcome.outOfMemory =
        !outcome.opened && (!m_ctx || LibraryAllocator::bound_refused_since(before) ||
                            LibraryAllocator::crowded_since(before));
    return outcome;
}

CPDFMgmtcls::Opening CPDFMgmtcls::openDocument(const fs::path &pdf, const std::string &password,
                                               bool needPageTree) {
    free_document();
    m_lastError = -1;
    if (!m_ctx)
        return Opening::Failed;
    // Only a regular file: a named pipe would block the open and a device never end.
    const platform::Result<int> file = platform::RegularFile::open(pdf);
    if (!file) {
        trace({"PDFMgmtcls", "CPDFMgmtcls::open_document"}, "%s", file.error().message.c_str());
        return Opening::Failed;
    }
    std::FILE *handle = ::fdopen(file.value(), "rb");
    if (!handle) {
        trace({"PDFMgmtcls", "CPDFMgmtcls::open_document"}, "cannot open \"%s\": %s", pdf.c_str(),
              platform::systemErrorText(errno).c_str());
        ::close(file.value());
        return Opening::Failed;
    }
    fz_context *ctx = m_ctx;
    fz_stream *stream = nullptr;
    pdf_document *doc = nullptr;
    int result = -1;
    bool locked = false;
    fz_var(stream);
    fz_var(doc);
    fz_var(result);
    fz_var(locked);
    fz_try(ctx) {
        stream = openFileStream(ctx, handle);
        doc = pdf_open_document_with_stream(ctx, stream);
        // A locked document is no error of the library: it is told apart, not traced.
        locked = !PasswordCheck::opens(ctx, doc, password);
        if (!locked) {
            // The page tree is walked on demand; the library's cached page map is not kept
            // because 1.21 leaks page objects when it is combined with page loads.
            if (needPageTree &&
                !pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages")))
                fz_throw(ctx, FZ_ERROR_GENERIC, "missing page tree");
            result = 0;
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        result = -1;
    }
    // The document keeps its own reference to the stream, which reads through the handle
    // until the document is dropped.
    m_document = doc;
    if (doc)
        m_file = handle;
    else
        std::fclose(handle);
    m_lastError = result;
    if (result == 0) {
        // Every page loop runs over the leaves the tree holds, never over what its /Count
        // claims; a tree whose counts lie is said once here, not once per missing page.
        m_pages = PageTree::read(ctx, doc);
        m_colour = std::make_shared<ImageColour>(m_colourMode, m_budget);
        m_colour->readOutputIntent(ctx, doc);
        const std::string damage = m_pages.damage();
        if (needPageTree && !damage.empty())
            trace({"PDFMgmtcls", "CPDFMgmtcls::open_document"}, "%s", damage.c_str());
    }
    return result == 0 ? Opening::Opened : locked ? Opening::Locked : Opening::Failed;
}

int CPDFMgmtcls::object_count() {
    if (!m_document)
        return 0;
    int count = 0;
    fz_var(count);
    fz_try(m_ctx) {
        count = pdf_xref_len(m_ctx, m_document);
    }
    fz_catch(m_ctx) {
        count = 0;
    }
    return count;
}

int CPDFMgmtcls::page_count() {
    return m_document ? m_pages.count() : 0;
}

bool CPDFMgmtcls::is_image_object(int num) {
    m_lastError = -1;
    if (!m_document)
        return false;
    if (num == 0) {
        // Object 0 heads the list of free entries in every file: never an image, and not
        // worth the library's complaint on every document.
        m_lastError = 0;
        return false;
    }
    fz_context *ctx = m_ctx;
    pdf_obj *obj = nullptr;
    bool image = false;
    fz_var(obj);
    fz_var(image);
    fz_try(ctx) {
        obj = pdf_load_object(ctx, m_document, num);
        if (pdf_is_dict(ctx, obj)) {
            pdf_obj *subtype = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
            image =
                pdf_is_name(ctx, subtype) && std::strcmp(pdf_to_name(ctx, subtype), "Image") == 0;
        }
        m_lastError = 0;
        if (image)
            fitStreamLength(ctx, m_document, num);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) {
        image = false;
    }
    return image;
}

bool CPDFMgmtcls::page_may_draw_inline_images(int page) {
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return true;
    if (!m_inlineProbe)
        m_inlineProbe = std::make_unique<InlineImageProbe>(m_ctx, m_document);
    return m_inlineProbe->mayDrawInlineImages(m_pages.libraryIndex(page));
}

bool CPDFMgmtcls::page_may_draw_images(int page) {
    if (!m_document || m_pages.libraryIndex(page) < 0)
        return true;
    if (!m_inlineProbe)
        m_inlineProbe = std::make_unique<InlineImageProbe>(m_ctx, m_document);
    return m_inlineProbe->mayDrawImages(m_pages.libraryIndex(page));
}

bool CPDFMgmtcls::image_facts(int num, ImageFacts &facts, bool dictionaryOnly) {
    if (!m_document || num <= 0)
        return false;
    if (!PageImageWalk::objectFacts(m_ctx, m_document, num, facts, !dictionaryOnly))
        return false;
    fitStreamLength(m_ctx, m_document, num);
    return true;
}

bool CPDFMgmtcls::share_document(const CPDFMgmtcls &owner) {
    free_document();
    if (!owner.m_document)
        return false;
    // A thread on the owner's document works with a clone of the owner's context: the two
    // share the cache that holds the document's fonts and images.
    fz_context *clone = LibraryContext::clone(owner.m_ctx);
    if (!clone)
        return false;
    if (m_ctx) {
        fz_flush_warnings(m_ctx);
        fz_drop_context(m_ctx);
    }
    m_ctx = clone;
    LibraryMessages::route(m_ctx, &m_warned);
    m_document = pdf_keep_document(m_ctx, owner.m_document);
    m_pages = owner.m_pages;
    // The clone allocates through the owner's allocator; the decoders' shares come from the
    // same budget.
    m_budget = owner.m_budget;
    m_fullDepth = owner.m_fullDepth;
    m_colourMode = owner.m_colourMode;
    m_keepIcc = owner.m_keepIcc;
    m_colour = owner.m_colour;
    return true;
}

} // namespace tt::extraction
