#include "extraction/ImageCatalog.h"

#include <algorithm>
#include <map>

#include "extraction/DrawnResolution.h"
#include "extraction/PDFMgmtcls.h"
#include "extraction/TileGroups.h"

namespace tt::extraction {

namespace {

using Largest = LargestPlacement;

void setResolution(ImageCatalog::Entry &entry, const Largest &largest) {
    const imaging::Resolution resolution = resolutionAt(entry.facts, largest);
    entry.xPpi = resolution.xPpi;
    entry.yPpi = resolution.yPpi;
    entry.orientation = largest.orientation;
}

} // namespace

bool ImageCatalog::read(const std::filesystem::path &pdf, const std::string &password,
                        const std::function<bool()> &keepRunning,
                        const platform::RunControl *stop) {
    m_entries.clear();
    m_pageCount = 0;
    m_passwordNeeded = false;
    m_pagesReadInPart = 0;
    CPDFMgmtcls engine;
    engine.set_stop(stop);
    if (const CPDFMgmtcls::OpenOutcome opened = engine.open(pdf, password, true); !opened) {
        m_passwordNeeded = opened.needsPassword;
        // A document whose page tree is broken still lists its images, on no page.
        if (m_passwordNeeded || !engine.open(pdf, password, false))
            return false;
    }
    const auto running = [&] { return !keepRunning || keepRunning(); };
    m_pageCount = engine.page_count();

    // Objects in order of their first drawing, with their pages and largest placement.
    std::vector<int> order;
    std::map<int, std::vector<int>> pagesOf;
    std::map<int, Largest> largestOf;
    std::map<int, std::vector<int>> tilesOf;
    for (int page = 1; page <= m_pageCount && running(); ++page) {
        // A page that reaches no image draws none; running it would only load its fonts.
        if (!engine.page_may_draw_images(page))
            continue;
        const CPDFMgmtcls::PageImages images = engine.page_placements(page);
        m_pagesReadInPart += images.readInPart ? 1 : 0;
        if (!images.walked)
            continue;
        for (const PagePlacement &p : images.placements) {
            if (p.object == 0) {
                Entry entry;
                entry.inlineIndex = p.inlineIndex;
                entry.facts = p.inlineFacts;
                entry.role = entry.facts.stencil ? "stencil" : "image";
                entry.pages = {page};
                Largest largest;
                largest.take(p.widthPoints, p.heightPoints, p.orientation);
                setResolution(entry, largest);
                m_entries.push_back(std::move(entry));
                continue;
            }
            std::vector<int> &pages = pagesOf[p.object];
            if (pages.empty())
                order.push_back(p.object);
            if (pages.empty() || pages.back() != page)
                pages.push_back(page);
            largestOf[p.object].take(p.widthPoints, p.heightPoints, p.orientation);
        }
        for (const TileGroup &group :
             TileGroups::ofPage(page, images.placements, [&](int num, ImageFacts &facts) {
                 return engine.image_facts(num, facts, true);
             }))
            for (const TileGroup::Piece &piece : group.pieces)
                tilesOf[piece.object].push_back(page);
    }
    // Inline images stay where their page put them: merge by first page.
    std::vector<Entry> inlineEntries = std::move(m_entries);
    m_entries.clear();

    std::map<int, Entry> objects;
    std::map<int, std::vector<int>> masksOf; // mask object -> the images it masks
    // Bounded again by each step: a repair during the loop leaves the objects there are.
    for (int num = 1; num < engine.object_count() && running(); ++num) {
        Entry entry;
        if (!engine.image_facts(num, entry.facts))
            continue;
        entry.object = num;
        if (entry.facts.stencil)
            entry.role = "stencil";
        if (entry.facts.softMask)
            masksOf[entry.facts.softMask].push_back(num);
        if (entry.facts.mask)
            masksOf[entry.facts.mask].push_back(num);
        objects.emplace(num, std::move(entry));
    }
    for (auto &[num, entry] : objects) {
        Largest largest = largestOf[num];
        auto masks = masksOf.find(num);
        if (masks != masksOf.end()) {
            // A mask is drawn where its images are, at their size.
            const bool soft = std::any_of(masks->second.begin(), masks->second.end(), [&](int im) {
                return objects[im].facts.softMask == num;
            });
            entry.role = soft ? "smask" : "mask";
            std::vector<int> &pages = pagesOf[num];
            for (int image : masks->second) {
                pages.insert(pages.end(), pagesOf[image].begin(), pagesOf[image].end());
                largest.take(largestOf[image]);
                if (!pagesOf[image].empty() &&
                    std::find(order.begin(), order.end(), num) == order.end())
                    order.push_back(num);
            }
            std::sort(pages.begin(), pages.end());
            pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        }
        entry.pages = pagesOf[num];
        entry.tiles = tilesOf[num];
        setResolution(entry, largest);
    }

    // Drawn images by first page, in drawing order, inline images among them; then the rest.
    std::vector<Entry> drawn;
    for (int num : order)
        if (auto it = objects.find(num); it != objects.end())
            drawn.push_back(it->second);
    drawn.insert(drawn.end(), inlineEntries.begin(), inlineEntries.end());
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const Entry &a, const Entry &b) { return a.pages[0] < b.pages[0]; });
    m_entries = std::move(drawn);
    for (auto &[num, entry] : objects)
        if (entry.pages.empty())
            m_entries.push_back(entry);
    return true;
}

} // namespace tt::extraction
