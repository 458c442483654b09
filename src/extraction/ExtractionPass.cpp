#include "extraction/ExtractionPass.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "extraction/DrawnResolution.h"
#include "extraction/HeldPicture.h"
#include "extraction/JoinedTiles.h"
#include "extraction/OrderedWork.h"
#include "extraction/PDFMgmtcls.h"
#include "platform/MessageLog.h"

namespace fs = std::filesystem;

namespace tt::extraction {

namespace {

// The log of the thread that starts a parallel part of a pass, shared with the threads that
// help it: their lines go where its lines go, one at a time.
class SharedLog : public platform::MessageLog {
public:
    explicit SharedLog(platform::MessageLog *target) : m_target(target) {}
    void add(std::string_view line) override {
        std::lock_guard lock(m_mutex);
        if (m_target)
            m_target->add(line);
        else
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }

private:
    platform::MessageLog *m_target;
    std::mutex m_mutex;
};

// What the threads of a parallel part share: the engines (the pass's own for the calling
// thread, one sharing its document for each other thread), the lock every read of the
// document takes, and the log.
class Helpers {
public:
    Helpers(CPDFMgmtcls &engine, int threads, const platform::RunControl *stop)
        : m_log(platform::MessageLog::current()) {
        m_engines.push_back(&engine);
        for (int i = 1; i < threads; ++i) {
            auto helper = std::make_unique<CPDFMgmtcls>();
            if (!helper->share_document(engine))
                break;
            helper->set_stop(stop);
            m_engines.push_back(helper.get());
            m_owned.push_back(std::move(helper));
        }
    }
    int threads() const { return static_cast<int>(m_engines.size()); }
    CPDFMgmtcls &engine(int worker) { return *m_engines[static_cast<std::size_t>(worker)]; }
    std::mutex &document() { return m_document; }
    platform::MessageLog &log() { return m_log; }

private:
    std::vector<CPDFMgmtcls *> m_engines;
    std::vector<std::unique_ptr<CPDFMgmtcls>> m_owned;
    std::mutex m_document;
    SharedLog m_log;
};

// A picture made ahead of its turn, or what became of its page or object instead.
struct Made {
    std::unique_ptr<HeldPicture> held;
    // The page or object gave no picture because of an error (not for being no image).
    bool failed = false;
    bool partial = false;
    // Left out for the memory bound instead, and what it needed (0: unknown).
    bool tooLarge = false;
    std::uint64_t bytes = 0;
    // Failed for want of memory at the time.
    bool outOfMemory = false;
};

// Windows of pictures made ahead of the one handed over next, per thread: enough to keep
// every thread busy while one picture takes long, few enough to bound the memory held.
constexpr int kAheadPerThread = 2;

// The room a parallel part takes for its whole run: as many pictures of the largest size as its
// threads hold at once, made and ahead of their turn. None when the budget can't hold them; an
// empty share when there is no budget.
std::optional<platform::MemoryBudget::Share> partShare(platform::MemoryBudget *memory,
                                                       std::uint64_t largest, int threads) {
    if (!memory)
        return platform::MemoryBudget::Share();
    const auto held = static_cast<std::uint64_t>(threads) * (kAheadPerThread + 1);
    if (largest > memory->total() / held)
        return std::nullopt;
    return platform::MemoryBudget::take(memory, largest * held);
}

// Makes the picture of every number on the helpers' threads (make fills the slot) and hands
// the pictures to the observer in the order of numbers, with the progress; kept is told of
// each picture the observer kept, and the numbers that failed are counted in failed and told
// to the observer as pictures of kind, those left out for the memory bound in tooLarge.
void handOver(PassObserver &observer, Helpers &helpers, const std::vector<int> &numbers,
              int pageCount, ExtractedPicture::Kind kind,
              const std::function<void(int, CPDFMgmtcls &, Made &)> &make,
              const std::function<void(int, const Made &)> &kept, int &failed, int &tooLarge) {
    std::vector<Made> made(numbers.size());
    OrderedWork::Steps steps;
    steps.proceed = [&] { return observer.keepRunning(); };
    steps.make = [&](int item, int worker) {
        const platform::MessageLog::Scope logScope(helpers.log());
        Made &slot = made[static_cast<std::size_t>(item)];
        make(numbers[static_cast<std::size_t>(item)], helpers.engine(worker), slot);
        if (slot.held) {
            ExtractedPicture &picture = slot.held->picture();
            picture.pageCount = pageCount;
            picture.prepared = observer.preparePicture(picture);
        }
    };
    steps.deliver = [&](int item) {
        const platform::MessageLog::Scope logScope(helpers.log());
        Made &slot = made[static_cast<std::size_t>(item)];
        const int number = numbers[static_cast<std::size_t>(item)];
        if (slot.held) {
            if (observer.pictureReady(slot.held->picture()))
                kept(number, slot);
            slot.held.reset();
        } else if (slot.tooLarge) {
            ++tooLarge;
            observer.pictureTooLarge(kind, number, slot.bytes);
        } else if (slot.failed) {
            ++failed;
            observer.pictureFailed(kind, number, 0,
                                   slot.outOfMemory ? PictureFault::OutOfMemory
                                                    : PictureFault::Damaged);
        }
        observer.setProgressPosition(number);
    };
    steps.drop = [&](int item) { made[static_cast<std::size_t>(item)].held.reset(); };
    OrderedWork::run(static_cast<int>(numbers.size()), helpers.threads(),
                     helpers.threads() * kAheadPerThread, steps);
}

} // namespace

ExtractionPass::ExtractionPass(PassObserver &observer, PassOptions options)
    : m_observer(observer), m_options(options) {}

bool ExtractionPass::extract_document(const fs::path &pdf, const fs::path &scratchImage) {
    m_picturesMade = 0;
    m_pageCount = 0;
    m_pageTreeDamage.clear();
    m_objectCount = 0;
    m_imagesMade.clear();
    m_partialImages = 0;
    m_pagesFailed = 0;
    m_pagesReadInPart = 0;
    m_pagesWalkedInPart = 0;
    m_imagesFailed = 0;
    m_tooLarge = 0;
    m_passwordNeeded = false;
    // Nothing thrown by an observer or the runtime may leave the worker: the pass just
    // fails, and the engine's destructor frees the document.
    m_outOfMemory = false;
    try {
        return run(pdf, scratchImage);
    } catch (const std::bad_alloc &) {
        // Told to the caller, which cuts the file's work: nothing here is damaged.
        m_outOfMemory = true;
        platform::MessageLog::write("+ ExtractionPass: extract_document(): out of memory");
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
    engine.set_stop(stop());
    engine.set_full_depth(m_options.fullDepth);
    engine.set_colour_mode(m_options.colour);
    engine.set_keep_icc(m_options.keepIcc);
    if (const CPDFMgmtcls::OpenOutcome opened =
            engine.open(pdf, m_options.password, m_options.needPageTree);
        !opened) {
        m_passwordNeeded = opened.needsPassword;
        m_outOfMemory = opened.outOfMemory;
        if (m_passwordNeeded)
            m_observer.passwordNeeded();
        return false;
    }
    m_objectCount = engine.object_count();
    if (m_objectCount == 0)
        return false;
    m_pageCount = m_options.needPageTree ? engine.page_count() : 0;
    // The cross-reference may claim millions of entries the file never holds; the library's
    // repair, once a load meets that, gives the objects there are, and the object loops end
    // with them instead of asking for each entry of the old table.
    const auto exists = [&](int num) { return num < m_objectCount && num < engine.object_count(); };
    if (m_options.needPageTree)
        m_pageTreeDamage = engine.page_tree_damage();

    const bool direct = m_observer.wantsPictures();
    // Each picture handed over carries its resolution: a page its render's, an image where the
    // pages walked draw it largest (an inline image comes with its own).
    DrawnResolution drawn;
    const imaging::Resolution pageResolution{m_options.dpi, m_options.dpi};
    const auto resolve = [&](ExtractedPicture &picture) {
        if (picture.kind == ExtractedPicture::Kind::Page)
            picture.resolution = pageResolution;
        else if (picture.kind == ExtractedPicture::Kind::Image) {
            picture.resolution = drawn.of(picture.number);
            picture.orientation = drawn.orientationOf(picture.number);
            // A mask is written at 8 bits, whatever its depth.
            if (drawn.isMask(picture.number))
                picture.deep = {};
        }
    };
    auto keep = [&](const ExtractedPicture &picture) {
        ExtractedPicture counted = picture;
        counted.pageCount = m_pageCount;
        resolve(counted);
        return m_observer.pictureReady(counted);
    };
    const auto pageChosen = [this](int page) {
        return !m_options.pageRanges || m_options.pageRanges->contains(page);
    };
    auto tooLarge = [&](ExtractedPicture::Kind kind, int number, std::uint64_t bytes) {
        ++m_tooLarge;
        m_observer.pictureTooLarge(kind, number, bytes);
    };
    auto made = [&](ExtractedPicture::Kind kind, int number) {
        ++m_picturesMade;
        if (!direct)
            m_observer.scratchPictureReady(scratchImage, kind, number);
    };

    m_observer.setProgressPosition(0);
    const int threads = direct ? std::max(1, m_observer.passThreads()) : 1;
    // Pages rendered on several threads are held whole, a few per thread ahead of their turn:
    // they go that way only when the budget holds that many of the largest page at once, and
    // that room is taken for the whole part. Otherwise each page takes its own share, or comes
    // in bands, one at a time.
    std::vector<int> pages;
    std::optional<platform::MemoryBudget::Share> pagesShare;
    if (m_options.pages && m_pageCount > 0 && threads > 1) {
        std::uint64_t largest = 0;
        for (int page = 1; page <= m_pageCount && m_observer.keepRunning(); ++page)
            if (pageChosen(page)) {
                pages.push_back(page);
                largest = std::max(largest, engine.page_bytes(page, m_options.dpi));
            }
        pagesShare = partShare(m_options.memory, largest, threads);
    }
    if (pagesShare) {
        m_observer.setProgressRange(0, m_pageCount);
        renderPages(engine, pages, threads, &*pagesShare, pageResolution);
        m_observer.setProgressPosition(m_pageCount);
        pagesShare.reset();
    } else if (m_options.pages && m_pageCount > 0) {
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
                    const PictureOutcome banded =
                        engine.page_picture_in_bands(page, keep, m_options.dpi);
                    if (banded) {
                        made(ExtractedPicture::Kind::Page, page);
                        m_pagesReadInPart += banded.readInPart ? 1 : 0;
                    } else if (banded.tooLarge) {
                        ++m_tooLarge;
                        m_observer.pictureTooLarge(ExtractedPicture::Kind::Page, page,
                                                   banded.bytesNeeded);
                    } else if (!banded.stopped && (banded.failed || banded.outOfMemory)) {
                        pictureFailed(ExtractedPicture::Kind::Page, page, 0, banded.outOfMemory);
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
            // The render's pixmap is what the share was taken for.
            const platform::MemoryBudget::Share::Draw draw(share ? &*share : nullptr);
            CPDFMgmtcls::PageRecording recording;
            PictureOutcome outcome;
            if (!direct) {
                outcome = engine.write_page_file(page, scratchImage);
            } else {
                outcome = engine.record_page(page, m_options.dpi, recording);
                if (outcome)
                    outcome = engine.render_recording(recording, keep);
            }
            if (outcome) {
                made(ExtractedPicture::Kind::Page, page);
                m_pagesReadInPart += outcome.readInPart ? 1 : 0;
            } else if (outcome.stopped)
                ; // cut by the stop: no picture, and no fault of the page
            else if (outcome.tooLarge)
                tooLarge(ExtractedPicture::Kind::Page, page, outcome.bytesNeeded);
            else if (outcome.failed || outcome.outOfMemory)
                pictureFailed(ExtractedPicture::Kind::Page, page, 0, outcome.outOfMemory);
            m_observer.setProgressPosition(page);
        }
        m_observer.setProgressPosition(m_pageCount);
    }

    // The walk over the pages' drawings: their inline images, which image objects the chosen
    // pages draw, and how large.
    const bool inlineImages = m_options.images && m_options.inlineImages && direct;
    const bool placements = m_options.images && direct;
    std::set<int> drawnImages;
    // The tile groups of the pages walked, and their pieces, which are no pictures of their own.
    const bool joinTiles = m_options.joinTiles && placements;
    std::vector<TileGroup> tileGroups;
    std::set<int> tilePieces;
    if (m_options.images && (inlineImages || m_options.pageRanges || placements)) {
        int inlineFailed = 0;
        int inlineOutOfMemory = 0;
        const CPDFMgmtcls::PictureSink inlineSink = [&](const ExtractedPicture &picture) {
            if (keep(picture))
                ++m_picturesMade;
            return true;
        };
        for (int page = 1; page <= m_pageCount && m_observer.keepRunning(); ++page) {
            if (!pageChosen(page))
                continue;
            // Without a page range the walk is for inline images alone: a page whose streams
            // hold none is not run. Otherwise a page that reaches no image at all is not run
            // either: running it loads its fonts, which costs far more than reading its
            // streams, and it would find nothing.
            const bool inlineOnly = !m_options.pageRanges && !placements;
            if (inlineOnly ? !engine.page_may_draw_inline_images(page)
                           : !engine.page_may_draw_images(page))
                continue;
            const CPDFMgmtcls::PageImages images =
                engine.page_placements(page, inlineImages ? &inlineSink : nullptr);
            // A page that is also rendered is counted by its render.
            if (images.readInPart && !m_options.pages) {
                ++m_pagesReadInPart;
                ++m_pagesWalkedInPart;
            }
            for (int i = 0; i < images.inlineOutOfMemory; ++i)
                m_observer.pictureFailed(ExtractedPicture::Kind::Inline, page, 0,
                                         PictureFault::OutOfMemory);
            for (int i = 0; i < images.inlineFailed; ++i)
                m_observer.pictureFailed(ExtractedPicture::Kind::Inline, page, 0,
                                         PictureFault::Damaged);
            // The number is the page's, as inline pictures are named.
            for (int i = 0; i < images.inlineTooLarge; ++i)
                tooLarge(ExtractedPicture::Kind::Inline, page, images.bytesNeeded);
            inlineFailed += images.inlineFailed;
            inlineOutOfMemory += images.inlineOutOfMemory;
            for (const PagePlacement &placement : images.placements) {
                drawn.take(placement);
                if (placement.object == 0 || !drawnImages.insert(placement.object).second)
                    continue;
                // An image's masks go with it.
                ImageFacts facts;
                if (engine.image_facts(placement.object, facts, true)) {
                    drawn.know(placement.object, facts);
                    for (int mask : {facts.softMask, facts.mask}) {
                        ImageFacts maskFacts;
                        if (mask != 0 && drawnImages.insert(mask).second &&
                            engine.image_facts(mask, maskFacts, true))
                            drawn.know(mask, maskFacts);
                    }
                }
            }
            if (joinTiles)
                for (TileGroup &group :
                     TileGroups::ofPage(page, images.placements, [&](int num, ImageFacts &facts) {
                         return engine.image_facts(num, facts, true);
                     })) {
                    for (const TileGroup::Piece &piece : group.pieces)
                        tilePieces.insert(piece.object);
                    tileGroups.push_back(std::move(group));
                }
        }
        m_imagesFailed += inlineFailed + inlineOutOfMemory;
    }

    // Masks that become the alpha of their images are no pictures of their own.
    std::set<int> usedMasks;
    const bool alpha = m_options.alpha && direct;
    if (m_options.images && alpha) {
        for (int num = 1; exists(num) && m_observer.keepRunning(); ++num) {
            ImageFacts facts;
            if (engine.image_facts(num, facts)) {
                for (int mask : {facts.softMask, facts.mask})
                    if (mask != 0)
                        usedMasks.insert(mask);
            }
        }
    }

    // The page renders left decoded images in the store, without the warnings their data
    // gave when it ended early; each image is decoded anew so that it says so again.
    if (m_options.images && m_options.pages)
        engine.forget_decoded_images();

    // Images decoded whole on several threads are held a few per thread ahead of their turn.
    // With a memory bound they go that way only when the budget holds that many of the largest
    // image at once, and that room is taken for the whole part; otherwise they come one at a
    // time, in bands where their rows decode in order. Where bands are at hand, an image much
    // larger than a band goes that way in any case: scanned pages held whole on each thread
    // took ten times the memory of the whole banded run.
    std::optional<platform::MemoryBudget::Share> imagesShare;
    std::vector<int> objects;
    if (m_options.images && threads > 1 && m_observer.keepRunning()) {
        std::uint64_t largest = 0;
        for (int num = 1; exists(num); ++num) {
            if ((m_options.skipImages && m_options.skipImages->contains(num)) ||
                (m_options.pageRanges && !drawnImages.contains(num)) || usedMasks.contains(num) ||
                tilePieces.contains(num))
                continue;
            if (!engine.is_image_object(num))
                continue;
            objects.push_back(num);
            if (m_options.memory)
                largest = std::max(largest, engine.image_bytes(num, alpha));
        }
        // A single image gains nothing from the threads, and would be copied to be held.
        if (objects.size() > 1 && (!m_options.bands || largest <= CPDFMgmtcls::kLargestWholeImage))
            imagesShare = partShare(m_options.memory, largest,
                                    std::min(threads, static_cast<int>(objects.size())));
    }
    if (imagesShare) {
        m_observer.setProgressRange(0, m_objectCount);
        decodeImages(engine, objects, std::min(threads, static_cast<int>(objects.size())), alpha,
                     &*imagesShare, resolve);
        m_observer.setProgressPosition(m_objectCount);
        imagesShare.reset();
    } else if (m_options.images) {
        m_observer.setProgressRange(0, m_objectCount);
        for (int num = 0; exists(num); ++num) {
            if (!m_observer.keepRunning())
                break;
            if (m_options.skipImages && m_options.skipImages->contains(num))
                continue;
            if (m_options.pageRanges && !drawnImages.contains(num))
                continue;
            if (usedMasks.contains(num) || tilePieces.contains(num))
                continue;
            if (engine.is_image_object(num)) {
                const bool banded = direct && m_options.bands;
                const PictureOutcome outcome =
                    banded ? engine.image_picture_in_bands(num, keep, alpha, m_options.storedForms)
                    : direct ? engine.image_picture(num, keep, alpha, m_options.storedForms)
                             : engine.write_image_file(num, scratchImage);
                if (outcome) {
                    m_imagesMade.insert(num);
                    if (outcome.partial)
                        ++m_partialImages;
                    made(ExtractedPicture::Kind::Image, num);
                } else if (outcome.tooLarge) {
                    tooLarge(ExtractedPicture::Kind::Image, num, outcome.bytesNeeded);
                } else if (outcome.failed || outcome.outOfMemory) {
                    pictureFailed(ExtractedPicture::Kind::Image, num, 0, outcome.outOfMemory);
                }
            }
            m_observer.setProgressPosition(num);
        }
        m_observer.setProgressPosition(m_objectCount);
    }

    // Each group's pieces joined, in page order, after the images.
    for (const TileGroup &group : tileGroups) {
        if (!m_observer.keepRunning())
            break;
        const PictureOutcome outcome = JoinedTiles::make(engine, group, m_options.memory, keep);
        if (outcome) {
            ++m_picturesMade;
            if (outcome.partial)
                ++m_partialImages;
            for (const TileGroup::Piece &piece : group.pieces)
                m_imagesMade.insert(piece.object);
        } else if (outcome.stopped) {
            ; // cut by the stop
        } else if (outcome.tooLarge) {
            tooLarge(ExtractedPicture::Kind::Tiles, group.page, outcome.bytesNeeded);
        } else if (outcome.failed || outcome.outOfMemory) {
            pictureFailed(ExtractedPicture::Kind::Tiles, group.page, 0, outcome.outOfMemory);
        }
    }

    if (!scratchImage.empty()) {
        std::error_code ignored;
        fs::remove(scratchImage, ignored);
    }
    m_observer.labelThumbnails();
    return true;
}

void ExtractionPass::pictureFailed(ExtractedPicture::Kind kind, int number, int inlineIndex,
                                   bool outOfMemory) {
    ++(kind == ExtractedPicture::Kind::Page ? m_pagesFailed : m_imagesFailed);
    m_observer.pictureFailed(kind, number, inlineIndex,
                             outOfMemory ? PictureFault::OutOfMemory : PictureFault::Damaged);
}

void ExtractionPass::renderPages(CPDFMgmtcls &engine, const std::vector<int> &pages, int threads,
                                 platform::MemoryBudget::Share *share,
                                 const imaging::Resolution &resolution) {
    Helpers helpers(engine, threads, stop());
    handOver(
        m_observer, helpers, pages, m_pageCount, ExtractedPicture::Kind::Page,
        [&](int page, CPDFMgmtcls &own, Made &slot) {
            const platform::MemoryBudget::Share::Draw draw(share);
            CPDFMgmtcls::PageRecording recording;
            PictureOutcome outcome;
            {
                // Only the recording reads the document; the render works on the recording.
                std::lock_guard lock(helpers.document());
                outcome = own.record_page(page, m_options.dpi, recording);
            }
            if (outcome)
                outcome = own.render_recording(recording, [&](const ExtractedPicture &picture) {
                    slot.held = std::make_unique<HeldPicture>(picture);
                    slot.held->picture().resolution = resolution;
                    return true;
                });
            slot.failed = !slot.held && !outcome.stopped && (outcome.failed || outcome.outOfMemory);
            slot.tooLarge = !slot.held && !outcome.stopped && outcome.tooLarge;
            slot.outOfMemory = !outcome.stopped && outcome.outOfMemory;
            slot.bytes = outcome.bytesNeeded;
        },
        [&](int, const Made &slot) {
            ++m_picturesMade;
            m_pagesReadInPart += slot.held->picture().readInPart ? 1 : 0;
        },
        m_pagesFailed, m_tooLarge);
}

void ExtractionPass::decodeImages(CPDFMgmtcls &engine, const std::vector<int> &objects, int threads,
                                  bool alpha, platform::MemoryBudget::Share *share,
                                  const std::function<void(ExtractedPicture &)> &resolve) {
    Helpers helpers(engine, threads, stop());
    handOver(
        m_observer, helpers, objects, m_pageCount, ExtractedPicture::Kind::Image,
        [&](int num, CPDFMgmtcls &own, Made &slot) {
            const platform::MemoryBudget::Share::Draw draw(share);
            // objects holds image objects alone, as the caller chose them. The engine holds the
            // document's lock only while it reads the document: the decode, the conversion and
            // the copy run beside the other threads.
            const PictureOutcome decoded = own.image_picture(
                num,
                [&](const ExtractedPicture &picture) {
                    ExtractedPicture resolved = picture;
                    resolve(resolved);
                    slot.held = std::make_unique<HeldPicture>(resolved);
                    return true;
                },
                alpha, m_options.storedForms, &helpers.document());
            slot.failed = !decoded && (decoded.failed || decoded.outOfMemory);
            slot.tooLarge = !decoded && decoded.tooLarge;
            slot.outOfMemory = decoded.outOfMemory;
            slot.bytes = decoded.bytesNeeded;
            slot.partial = decoded && decoded.partial;
        },
        [&](int num, const Made &slot) {
            ++m_picturesMade;
            m_imagesMade.insert(num);
            if (slot.partial)
                ++m_partialImages;
        },
        m_imagesFailed, m_tooLarge);
}

} // namespace tt::extraction
