#include "extraction/ExtractionPass.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "extraction/PDFMgmtcls.h"

namespace fs = std::filesystem;

namespace tt::extraction {

ExtractionPass::ExtractionPass(PassObserver &observer, PassOptions options)
    : m_observer(observer), m_options(options) {}

bool ExtractionPass::extract_document(const fs::path &pdf, const fs::path &scratchImage) {
    m_picturesMade = 0;
    m_pageCount = 0;
    m_objectCount = 0;
    m_passwordNeeded = false;
    // Nothing thrown by an observer or the runtime may leave the worker: the pass just
    // fails, and the engine's destructor frees the document.
    try {
        return run(pdf, scratchImage);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "+ ExtractionPass: extract_document(): %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "+ ExtractionPass: extract_document(): unexpected error\n");
    }
    return false;
}

bool ExtractionPass::run(const fs::path &pdf, const fs::path &scratchImage) {
    CPDFMgmtcls engine;
    if (!engine.open_document(pdf, m_options.password)) {
        m_passwordNeeded = engine.needs_password();
        if (m_passwordNeeded)
            m_observer.passwordNeeded();
        return false;
    }
    m_objectCount = engine.object_count();
    if (m_objectCount == 0)
        return false;
    m_pageCount = engine.page_count();

    const bool direct = m_observer.wantsPictures();
    auto keep = [this](const ExtractedPicture &picture) {
        return m_observer.pictureReady(picture);
    };
    auto made = [&](ExtractedPicture::Kind kind, int number) {
        ++m_picturesMade;
        if (!direct)
            m_observer.scratchPictureReady(scratchImage, kind, number);
    };

    m_observer.setProgressPosition(0);
    if (m_options.pages && m_pageCount > 0) {
        m_observer.setProgressRange(0, m_pageCount);
        for (int page = 1; page <= m_pageCount; ++page) {
            if (!m_observer.keepRunning())
                break;
            if (direct ? engine.page_picture(page, keep) : engine.render_page(page, scratchImage))
                made(ExtractedPicture::Kind::Page, page);
            m_observer.setProgressPosition(page);
        }
        m_observer.setProgressPosition(m_pageCount);
    }

    if (m_options.images) {
        m_observer.setProgressRange(0, m_objectCount);
        for (int num = 0; num < m_objectCount; ++num) {
            if (!m_observer.keepRunning())
                break;
            if (engine.is_image_object(num) &&
                (direct ? engine.image_picture(num, keep) : engine.save_image(num, scratchImage)))
                made(ExtractedPicture::Kind::Image, num);
            m_observer.setProgressPosition(num);
        }
        m_observer.setProgressPosition(m_objectCount);
    }

    if (!scratchImage.empty()) {
        std::error_code ignored;
        fs::remove(scratchImage, ignored);
    }
    m_observer.labelThumbnails();
    return true;
}

} // namespace tt::extraction
