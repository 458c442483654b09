// The resolution an image is written with: its pixels over the size its pages draw it at.
#include "extraction/DrawnResolution.h"

namespace tt::extraction {

void LargestPlacement::take(double w, double h, const imaging::Orientation &facing) {
    // Areas are compared, but both sides and the facing are replaced together: 60 x 90 (5400)
    // displaces 100 x 50 (5000). On a tie the earlier placement stays.
    if (w * h > widthPoints * heightPoints) {
        widthPoints = w;
        heightPoints = h;
        orientation = facing;
    }
}

imaging::Resolution resolutionAt(const ImageFacts &facts, const LargestPlacement &largest) {
    if (!(largest.widthPoints > 0 && largest.heightPoints > 0))
        return {};
    // A point is 1/72 inch, so 600 pixels across 144 points make 300 per inch.
    return {facts.width * 72.0 / largest.widthPoints, facts.height * 72.0 / largest.heightPoints};
}

void DrawnResolution::take(const PagePlacement &placement) {
    if (placement.object != 0)
        m_largest[placement.object].take(placement.widthPoints, placement.heightPoints,
                                         placement.orientation);
}

void DrawnResolution::know(int num, const ImageFacts &facts) {
    // Only the first facts for an object count; a repeated call must not list it under its masks
    // again.
    if (!m_facts.emplace(num, facts).second)
        return;
    for (int mask : {facts.softMask, facts.mask})
        if (mask != 0 && mask != num)
            m_masked[mask].push_back(num);
}

LargestPlacement DrawnResolution::largestOf(int num) const {
    LargestPlacement largest;
    if (const auto own = m_largest.find(num); own != m_largest.end())
        largest = own->second;
    // Looks one step up, at the images' own placements, so masks that name each other can't loop.
    if (const auto images = m_masked.find(num); images != m_masked.end())
        for (int image : images->second)
            if (const auto drawn = m_largest.find(image); drawn != m_largest.end())
                largest.take(drawn->second);
    return largest;
}

imaging::Resolution DrawnResolution::of(int num) const {
    const auto facts = m_facts.find(num);
    if (facts == m_facts.end())
        return {};
    // A mask's own pixels count here: 300 across an image drawn 144 points wide give 150 per inch.
    return resolutionAt(facts->second, largestOf(num));
}

} // namespace tt::extraction
