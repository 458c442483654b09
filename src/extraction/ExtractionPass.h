#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extraction/ImageColour.h"
#include "extraction/PageRanges.h"
#include "extraction/PassObserver.h"
#include "platform/MemoryBudget.h"

namespace tt::extraction {

class CPDFMgmtcls;

// Which pictures a pass makes.
struct PassOptions {
    bool pages = true;  // a render of every page
    bool images = true; // every image object, decoded
    // False takes the library's repaired document as it comes, also without a page tree:
    // its images by object number, no page renders.
    bool needPageTree = true;
    // Image objects taken by an earlier pass over the same file (the recovery's passes meet
    // the same object numbers again); they are not decoded twice.
    const std::set<int> *skipImages = nullptr;
    // Tried after the empty password on an encrypted document; empty for none.
    std::string password;
    // Only these pages are rendered, and only the images they draw are decoded (an image drawn
    // on no page is left out). None: every page and every image.
    std::optional<PageRanges> pageRanges;
    // Pixels per inch of the page renders.
    double dpi = 72;
    // Also the inline images of the pages (handed over directly only, never as scratch files).
    bool inlineImages = false;
    // An image's /SMask or /Mask stream becomes its alpha (handed over directly only), and a
    // mask used so is not handed over on its own.
    bool alpha = false;
    // Images that one page draws edge to edge into one rectangle (see TileGroups) are handed
    // over joined, as one picture of kind Tiles, and not one by one (handed over directly
    // only).
    bool joinTiles = false;
    // Each image also carries its stored form where it has one (handed over directly only).
    bool storedForms = false;
    // Images of 16 bits a sample in gray or RGB also carry their samples at that depth (handed
    // over directly only; see ExtractedPicture::deep).
    bool fullDepth = false;
    // How images' samples become RGB: through their profiles, or by the library's formula.
    ColourMode colour = ColourMode::Managed;
    // RGB and gray ICC-based images keep their samples as stored, their profile beside them
    // (handed over directly only; see ExtractedPicture::colour).
    bool keepIcc = false;
    // Images whose rows can be decoded in order are handed over in bands (handed over directly
    // only): the observer reads the rows from picture.bands.
    bool bands = false;
    // The run's stop, which also ends a page in the middle of its run; none: the observer's
    // stopControl().
    const platform::RunControl *stop = nullptr;
    // What the pictures made whole may take at once, shared with the other passes of the run;
    // a picture that needs more than all of it is reported as too large. None: no bound.
    platform::MemoryBudget *memory = nullptr;
};

// One extraction pass over one PDF file: renders its pages, then decodes its image objects
// in object-number order, and reports each picture to the observer, either as the freshly
// written scratch image file or (when the observer wants pictures) directly.
//
// A page or object that fails is skipped; only a document that can't be opened, has no
// cross-reference entry, or an unexpected error ends the pass with false. Every pass has its
// own engine and library context, so passes may run on several threads at once.
class ExtractionPass {
public:
    explicit ExtractionPass(PassObserver &observer, PassOptions options = {});

    // True when the document opened and had at least one cross-reference entry.
    bool extract_document(const std::filesystem::path &pdf,
                          const std::filesystem::path &scratchImage);

    // Of the last pass: pictures reported (scratch images ready, or pictures kept).
    int picturesMade() const { return m_picturesMade; }
    int pageCount() const { return m_pageCount; }
    // Why the page tree's counts are not those of its pages (see PageTree); empty when they
    // are.
    const std::string &pageTreeDamage() const { return m_pageTreeDamage; }
    // Pages that could not be rendered and image objects that could not be decoded.
    int pagesFailed() const { return m_pagesFailed; }
    // Of the page renders reported, those of pages whose content could not be read in full
    // (drawn as far as it could be read).
    int pagesReadInPart() const { return m_pagesReadInPart; }
    // Of those, the pages whose walk for their images was cut short and that were not rendered.
    int pagesWalkedInPart() const { return m_pagesWalkedInPart; }
    int imagesFailed() const { return m_imagesFailed; }
    // Pages and images left out as needing more memory than the budget.
    int picturesTooLarge() const { return m_tooLarge; }
    int objectCount() const { return m_objectCount; }
    // Object numbers of the images the last pass reported.
    const std::set<int> &imagesMade() const { return m_imagesMade; }
    // Of those, the images whose data ended early (kept with the rows that survived).
    int partialImages() const { return m_partialImages; }
    // The pass ended for want of memory: the library's context or the document could not be
    // made, or the runtime ran out; the file is not damaged.
    bool outOfMemory() const { return m_outOfMemory; }
    // The document did not open because it needs a password that was not given or is wrong.
    bool passwordNeeded() const { return m_passwordNeeded; }

private:
    const platform::RunControl *stop() const {
        return m_options.stop ? m_options.stop : m_observer.stopControl();
    }
    bool run(const std::filesystem::path &pdf, const std::filesystem::path &scratchImage);
    // The page renders and the image decodes of a pass with pictures handed over directly,
    // spread over threads threads (pages: the chosen page numbers; images: the numbers of the
    // image objects). Pictures reach the observer in the order of the lists.
    // The library's allocations for the pictures are drawn from share (none: from the budget).
    // Pages carry resolution; resolve gives an image its resolution and depth before it is held.
    void renderPages(CPDFMgmtcls &engine, const std::vector<int> &pages, int threads,
                     platform::MemoryBudget::Share *share, const imaging::Resolution &resolution);
    void decodeImages(CPDFMgmtcls &engine, const std::vector<int> &objects, int threads, bool alpha,
                      platform::MemoryBudget::Share *share,
                      const std::function<void(ExtractedPicture &)> &resolve);
    // Counts a page or image that gave no picture (damaged, or for want of memory at the time)
    // and tells the observer.
    void pictureFailed(ExtractedPicture::Kind kind, int number, int inlineIndex,
                       bool outOfMemory = false);

    PassObserver &m_observer;
    PassOptions m_options;
    int m_picturesMade = 0;
    int m_pageCount = 0;
    std::string m_pageTreeDamage;
    int m_pagesFailed = 0;
    int m_pagesReadInPart = 0;
    int m_pagesWalkedInPart = 0;
    int m_imagesFailed = 0;
    int m_tooLarge = 0;
    bool m_passwordNeeded = false;
    bool m_outOfMemory = false;
    int m_objectCount = 0;
    std::set<int> m_imagesMade;
    int m_partialImages = 0;
};

} // namespace tt::extraction
