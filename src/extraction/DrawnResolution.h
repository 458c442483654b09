#pragma once

#include <map>
#include <vector>

#include "extraction/ImageFacts.h"
#include "imaging/Resolution.h"

namespace tt::extraction {

// The largest placement of an image, in square points, and how it faces there.
struct LargestPlacement {
    double widthPoints = 0;
    double heightPoints = 0;
    imaging::Orientation orientation;
    void take(double w, double h, const imaging::Orientation &facing = {});
    void take(const LargestPlacement &other) {
        take(other.widthPoints, other.heightPoints, other.orientation);
    }
};

// The resolution of an image of facts' size drawn at largest; none when it is not drawn.
imaging::Resolution resolutionAt(const ImageFacts &facts, const LargestPlacement &largest);

// Where the image objects of the pages walked are drawn largest, and so the resolution each
// is written with (the figure the list command shows): a mask is drawn where the images it
// masks are, at their size.
class DrawnResolution {
public:
    // One placement of a page walked; inline images have their own.
    void take(const PagePlacement &placement);
    // What the dictionary of object num says, for its size and its masks.
    void know(int num, const ImageFacts &facts);
    // Of object num; none when no page walked draws it or an image it masks.
    imaging::Resolution of(int num) const;
    // How the largest of those placements shows object num; unknown when none does.
    imaging::Orientation orientationOf(int num) const { return largestOf(num).orientation; }
    // Object num is the mask of an image the pages walked draw.
    bool isMask(int num) const { return m_masked.contains(num); }

private:
    LargestPlacement largestOf(int num) const;

    std::map<int, LargestPlacement> m_largest;
    std::map<int, ImageFacts> m_facts;
    std::map<int, std::vector<int>> m_masked; // mask object -> the images it masks
};

} // namespace tt::extraction
