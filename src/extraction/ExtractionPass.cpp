#include "extraction/ExtractionPass.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "extraction/PDFMgmtcls.h"
#include "platform/MessageLog.h"

namespace fs = std::filesystem;

namespace tt::extraction {

ExtractionPass::ExtractionPass(PassObserver &observer, PassOptions options)
    : m_observer(observer), m_options(options) {}

bool ExtractionPass::extract_document(const fs::path &pdf, const fs::path &scratchImage) {
    m_picturesMade = 0;
    m_pageCount = 0;
    m_objectCount = 0;
    m_imagesMade.clear();
    m_partialImages = 0;
    m_pagesFailed = 0;
    m_imagesFailed = 0;
    m_tooLarge = 0;
    m_passwordNeeded = false;
    // Nothing thrown by an observer or the runtime may leave the worker: the pass just
    // fails, and the engine's destructor frees the document.
    try {
        return run(pdf, scratchImage);
    } catch (const std::exception &error) {
        platform::MessageLog::write(std::string("+ ExtractionPass: extract_document(): ") +
                                    error.what());
    } catch (...) {
        platform::MessageLog::write("+ ExtractionPass: extract_document(): unexpected error");
    }
    return false;
}

bool ExtractionPass::run(const fs::path &pdf, const fs::path &scratchImage) {
    CPDFMgmtcls engine;
    engine.set_memory_budget(m_options.memory);
    if (!(m_options.needPageTree ? engine.open_document(pdf, m_options.password)
                                 : engine.open_document_objects(pdf, m_options.password))) {
        m_passwordNeeded = engine.needs_password();
        if (m_passwordNeeded)
            m_observer.passwordNeeded();
        return false;
    }
    m_objectCount = engine.object_count();
    if (m_objectCount == 0)
        return false;
    m_pageCount = m_options.needPageTree ? engine.page_count() : 0;

    const bool direct = m_observer.wantsPictures();
    auto keep = [this](const ExtractedPicture &picture) {
        ExtractedPicture counted = picture;
        counted.pageCount = m_pageCount;
        return m_observer.pictureReady(counted);
    };
    const auto pageChosen = [this](int page) {
        return !m_options.pageRanges || m_options.pageRanges->contains(page);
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
            if (!pageChosen(page))
                continue;
            // A render is held whole: it takes its memory from the run's budget until written.
            std::optional<platform::MemoryBudget::Share> share;
            if (direct && m_options.memory) {
                const std::uint64_t bytes = engine.page_bytes(page, m_options.dpi);
                share = platform::MemoryBudget::take(m_options.memory, bytes);
                if (!share && m_options.bands) {
                    // Too large to hold whole: rendered a band of rows at a time instead.
                    if (engine.page_picture_in_bands(page, keep, m_options.dpi)) {
                        made(ExtractedPicture::Kind::Page, page);
                    } else if (engine.last_too_large()) {
                        ++m_tooLarge;
                        m_observer.pictureTooLarge(ExtractedPicture::Kind::Page, page,
                                                   engine.last_bytes_needed());
                    } else if (engine.last_error() != 0) {
                        ++m_pagesFailed;
                    }
                    m_observer.setProgressPosition(page);
                    continue;
                }
                if (!share) {
                    ++m_tooLarge;
                    m_observer.pictureTooLarge(ExtractedPicture::Kind::Page, page, bytes);
                    m_observer.setProgressPosition(page);
                    continue;
                }
            }
            if (direct ? engine.page_picture(page, keep, m_options.dpi)
                       : engine.render_page(page, scratchImage))
                made(ExtractedPicture::Kind::Page, page);
            else if (engine.last_error() != 0)
                ++m_pagesFailed;
            m_observer.setProgressPosition(page);
        }
        m_observer.setProgressPosition(m_pageCount);
    }

    // The walk over the pages' drawings: their inline images, and which image objects the
    // chosen pages draw.
    const bool inlineImages = m_options.images && m_options.inlineImages && direct;
    std::set<int> drawnImages;
    if (m_options.images && (inlineImages || m_options.pageRanges)) {
        int inlineFailed = 0;
        std::vector<PagePlacement> placements;
        const CPDFMgmtcls::PictureSink inlineSink = [&](const ExtractedPicture &picture) {
            if (keep(picture))
                ++m_picturesMade;
            return true;
        };
        for (int page = 1; page <= m_pageCount && m_observer.keepRunning(); ++page) {
            if (!pageChosen(page))
                continue;
            engine.page_placements(page, placements, inlineImages ? &inlineSink : nullptr,
                                   &inlineFailed);
            for (const PagePlacement &placement : placements) {
                if (placement.object == 0 || !drawnImages.insert(placement.object).second)
                    continue;
                // An image's masks go with it.
                ImageFacts facts;
                if (engine.image_facts(placement.object, facts)) {
                    for (int mask : {facts.softMask, facts.mask})
                        if (mask != 0)
                            drawnImages.insert(mask);
                }
            }
        }
        m_imagesFailed += inlineFailed;
    }

    // Masks that become the alpha of their images are no pictures of their own.
    std::set<int> usedMasks;
    const bool alpha = m_options.alpha && direct;
    if (m_options.images && alpha) {
        for (int num = 1; num < m_objectCount && m_observer.keepRunning(); ++num) {
            ImageFacts facts;
            if (engine.image_facts(num, facts)) {
                for (int mask : {facts.softMask, facts.mask})
                    if (mask != 0)
                        usedMasks.insert(mask);
            }
        }
    }

    if (m_options.images) {
        m_observer.setProgressRange(0, m_objectCount);
        for (int num = 0; num < m_objectCount; ++num) {
            if (!m_observer.keepRunning())
                break;
            if (m_options.skipImages && m_options.skipImages->contains(num))
                continue;
            if (m_options.pageRanges && !drawnImages.contains(num))
                continue;
            if (usedMasks.contains(num))
                continue;
            if (engine.is_image_object(num)) {
                const bool banded = direct && m_options.bands;
                if (banded ? engine.image_picture_in_bands(num, keep, alpha, m_options.storedForms)
                    : direct ? engine.image_picture(num, keep, alpha, m_options.storedForms)
                             : engine.save_image(num, scratchImage)) {
                    m_imagesMade.insert(num);
                    if (engine.last_image_partial())
                        ++m_partialImages;
                    made(ExtractedPicture::Kind::Image, num);
                } else if (banded && engine.last_too_large()) {
                    ++m_tooLarge;
                    m_observer.pictureTooLarge(ExtractedPicture::Kind::Image, num,
                                               engine.last_bytes_needed());
                } else if (engine.last_error() != 0) {
                    ++m_imagesFailed;
                }
            }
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
