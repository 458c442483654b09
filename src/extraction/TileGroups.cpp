// The pieces of a picture that a page draws edge to edge: which they are, and where each goes.
#include "extraction/TileGroups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <tuple>

#include "imaging/PixelTurn.h"

namespace tt::extraction {

namespace {

struct Candidate {
    int object = 0;
    ImageFacts facts;
    imaging::Orientation orientation;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The piece's pixels across and down the page, and per point.
    std::int64_t across = 0, down = 0;
    double scaleX = 0, scaleY = 0;
    // Snapped to the pixels of its group's box.
    std::int64_t px = 0, py = 0;
};

// Scales this close are the same: a scanner's strips are written with the same numbers.
constexpr double kScaleTolerance = 0.01;
constexpr std::int64_t kMaxSide = std::int64_t{1} << 24;

bool sameScale(const Candidate &a, const Candidate &b) {
    return std::abs(a.scaleX - b.scaleX) <= kScaleTolerance * a.scaleX &&
           std::abs(a.scaleY - b.scaleY) <= kScaleTolerance * a.scaleY;
}

// The two boxes share a stretch of an edge (half a pixel at least: boxes that meet at a corner
// share none), give or take a pixel where they meet.
bool touching(const Candidate &a, const Candidate &b) {
    const double tolX = 1.0 / a.scaleX, tolY = 1.0 / a.scaleY;
    const bool overlapY = std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > tolY / 2;
    const bool overlapX = std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > tolX / 2;
    const bool sideBySide =
        overlapY && (std::abs(a.x1 - b.x0) <= tolX || std::abs(b.x1 - a.x0) <= tolX);
    const bool stacked =
        overlapX && (std::abs(a.y1 - b.y0) <= tolY || std::abs(b.y1 - a.y0) <= tolY);
    return sideBySide || stacked;
}

int findRoot(std::vector<int> &parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        auto &p = parent[static_cast<std::size_t>(i)];
        p = parent[static_cast<std::size_t>(p)];
        i = p;
    }
    return i;
}

// The pieces as one rectangle of pixels, or false when they leave a gap or overlap.
bool joinable(std::vector<Candidate> &pieces, TileGroup &group) {
    double ux0 = pieces[0].x0, uy0 = pieces[0].y0, ux1 = pieces[0].x1, uy1 = pieces[0].y1;
    for (const Candidate &c : pieces) {
        ux0 = std::min(ux0, c.x0), uy0 = std::min(uy0, c.y0);
        ux1 = std::max(ux1, c.x1), uy1 = std::max(uy1, c.y1);
    }
    const double sx = pieces[0].scaleX, sy = pieces[0].scaleY;
    std::int64_t width = 0, height = 0, area = 0;
    for (Candidate &c : pieces) {
        c.px = std::llround((c.x0 - ux0) * sx);
        c.py = std::llround((c.y0 - uy0) * sy);
        if (c.px < 0 || c.py < 0)
            return false;
        width = std::max(width, c.px + c.across);
        height = std::max(height, c.py + c.down);
        area += c.across * c.down;
    }
    if (std::abs(static_cast<double>(width) - (ux1 - ux0) * sx) > 1 ||
        std::abs(static_cast<double>(height) - (uy1 - uy0) * sy) > 1 || area != width * height ||
        width > INT32_MAX || height > INT32_MAX)
        return false;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t j = i + 1; j < pieces.size(); ++j) {
            const Candidate &a = pieces[i], &b = pieces[j];
            if (a.px < b.px + b.across && b.px < a.px + a.across && a.py < b.py + b.down &&
                b.py < a.py + a.down)
                return false;
        }
    // Each piece's box on the page, taken back through the orientation to where its stored rows
    // go in the joined picture.
    const imaging::Orientation &facing = pieces[0].orientation;
    const imaging::Orientation undo = facing.inverse();
    group.orientation = facing;
    group.width = static_cast<int>(facing.swapsSides() ? height : width);
    group.height = static_cast<int>(facing.swapsSides() ? width : height);
    group.pixelsPerPointX = sx;
    group.pixelsPerPointY = sy;
    for (const Candidate &c : pieces) {
        std::int64_t ax = 0, ay = 0, bx = 0, by = 0;
        imaging::PixelTurn::mapPoint(undo, width, height, c.px, c.py, ax, ay);
        imaging::PixelTurn::mapPoint(undo, width, height, c.px + c.across - 1, c.py + c.down - 1,
                                     bx, by);
        TileGroup::Piece piece;
        piece.object = c.object;
        piece.x = static_cast<int>(std::min(ax, bx));
        piece.y = static_cast<int>(std::min(ay, by));
        piece.width = c.facts.width;
        piece.height = c.facts.height;
        if (piece.x + piece.width > group.width || piece.y + piece.height > group.height)
            return false;
        group.pieces.push_back(piece);
    }
    return true;
}

} // namespace

std::vector<TileGroup> TileGroups::ofPage(int page, const std::vector<PagePlacement> &placements,
                                          const FactsOf &factsOf) {
    std::vector<TileGroup> groups;
    std::map<int, int> drawn;
    for (const PagePlacement &p : placements)
        if (p.object != 0)
            ++drawn[p.object];
    std::vector<Candidate> candidates;
    for (const PagePlacement &p : placements) {
        if (p.object == 0 || drawn[p.object] != 1 ||
            p.orientation.kind != imaging::Orientation::Kind::Quarter)
            continue;
        Candidate c;
        c.object = p.object;
        if (!factsOf(p.object, c.facts) || c.facts.stencil || c.facts.softMask || c.facts.mask ||
            c.facts.colorKeyMask || c.facts.width <= 0 || c.facts.height <= 0)
            continue;
        c.orientation = p.orientation;
        c.x0 = p.x0, c.y0 = p.y0, c.x1 = p.x1, c.y1 = p.y1;
        const bool swap = p.orientation.swapsSides();
        c.across = swap ? c.facts.height : c.facts.width;
        c.down = swap ? c.facts.width : c.facts.height;
        // Sides no scan has keep the sums of areas below far from overflow.
        if (!(c.x1 - c.x0 > 0 && c.y1 - c.y0 > 0) || c.across > kMaxSide || c.down > kMaxSide)
            continue;
        c.scaleX = static_cast<double>(c.across) / (c.x1 - c.x0);
        c.scaleY = static_cast<double>(c.down) / (c.y1 - c.y0);
        if (!std::isfinite(c.scaleX) || !std::isfinite(c.scaleY))
            continue;
        candidates.push_back(std::move(c));
    }
    if (candidates.size() < 2 || candidates.size() > kMaxPieces)
        return groups;

    // Pieces of one picture are alike and touch: groups of touching alike images.
    const auto alike = [](const Candidate &a, const Candidate &b) {
        return a.facts.colorSpace == b.facts.colorSpace &&
               a.facts.components == b.facts.components &&
               a.facts.bitsPerComponent == b.facts.bitsPerComponent &&
               a.orientation == b.orientation && sameScale(a, b);
    };
    std::vector<int> parent(candidates.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        for (std::size_t j = i + 1; j < candidates.size(); ++j)
            if (alike(candidates[i], candidates[j]) && touching(candidates[i], candidates[j]))
                parent[static_cast<std::size_t>(findRoot(parent, static_cast<int>(i)))] =
                    findRoot(parent, static_cast<int>(j));
    std::map<int, std::vector<Candidate>> components;
    std::vector<int> order;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const int root = findRoot(parent, static_cast<int>(i));
        auto &members = components[root];
        if (members.empty())
            order.push_back(root);
        members.push_back(candidates[i]);
    }
    for (int root : order) {
        std::vector<Candidate> &members = components[root];
        if (members.size() < 2)
            continue;
        TileGroup group;
        group.page = page;
        if (joinable(members, group))
            groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace tt::extraction
