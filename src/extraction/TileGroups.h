#pragma once

#include <functional>
#include <vector>

#include "extraction/ImageFacts.h"
#include "imaging/Orientation.h"

namespace tt::extraction {

// Images that one page draws edge to edge into one rectangle, as scanners store a page in
// strips or tiles: the pieces of one picture.
struct TileGroup {
    int page = 0;
    // The joined picture as stored: the pieces side by side as their own rows run, before the
    // orientation the page shows them in, which all of them share.
    int width = 0;
    int height = 0;
    imaging::Orientation orientation;
    // Pixels per point of the page, across and down the page.
    double pixelsPerPointX = 0;
    double pixelsPerPointY = 0;
    struct Piece {
        int object = 0;
        // Where the piece goes in the joined picture, and its size, in pixels.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // In the order the page draws them.
    std::vector<Piece> pieces;
};

// Finds the tile groups of a page. Pieces are image objects drawn once on the page, with no
// mask, in the same colour space, depth and orientation, at the same scale, that cover one
// rectangle with no gap or overlap beyond a pixel.
class TileGroups {
public:
    // A page that draws more images than this is not searched: the pairwise checks grow with
    // their square.
    static constexpr std::size_t kMaxPieces = 1024;

    using FactsOf = std::function<bool(int object, ImageFacts &facts)>;
    static std::vector<TileGroup> ofPage(int page, const std::vector<PagePlacement> &placements,
                                         const FactsOf &factsOf);
};

} // namespace tt::extraction
