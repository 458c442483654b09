#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fz_context;
struct pdf_document;

namespace tt::extraction {

// The pages a document's page tree really holds, counted from its /Kids rather than taken
// from its /Count: a file may claim ten billion pages over one, and every page loop of the
// program runs over this count instead.
//
// Page N (from 1) is the Nth page leaf of the tree in document order that the library can
// load, mapped to the number the library loads it by. For a tree whose counts are true the two
// are the same (page N is the library's page N - 1). Where an inner node's /Count lies, the
// library's numbers skip by what that node claims; the map keeps every leaf the library can
// still reach and leaves out the ones it can't. Entries of /Kids that are no dictionary take a
// place in the library's numbering (as it counts them) but are no page, except one naming an
// object the file holds that does not load: a damaged page, kept (the library draws it empty)
// so that the pages after it keep their numbers.
//
// The walk visits each page tree node once, so a cycle or a node named twice (a tree of a few
// objects claiming 2^30 leaves) costs no more than the objects the file holds.
class PageTree {
public:
    PageTree() = default;
    // Walks doc's tree. A tree that can't be read holds no page; one that fails halfway keeps
    // the pages found before the fault.
    static PageTree read(fz_context *ctx, pdf_document *doc);

    // The pages to work on: never more than the tree's leaves, nor than its /Count.
    int count() const { return static_cast<int>(m_indices.size()); }
    // The library's page number (from 0) of page (from 1); -1 outside 1..count().
    int libraryIndex(int page) const;
    // What the root's /Count says, and the page leaves the walk found.
    std::int64_t declared() const { return m_declared; }
    std::int64_t leaves() const { return m_leaves; }
    // Empty for a tree whose counts are those of its leaves; otherwise one sentence for the
    // user, such as "damaged page tree: it says 9999999999 pages but holds 1".
    std::string damage() const;

private:
    struct Frame;
    // The walk itself; stack holds the nodes being walked, dropped by the caller.
    void walk(fz_context *ctx, pdf_document *doc, std::vector<Frame> &stack);

    std::vector<int> m_indices;
    std::int64_t m_declared = 0;
    std::int64_t m_leaves = 0;
    // Kids the library would count as pages that are no dictionary.
    std::int64_t m_junk = 0;
    // Nodes met again (a cycle, or one node under two parents): not walked twice.
    std::int64_t m_revisits = 0;
    bool m_failed = false;
};

} // namespace tt::extraction
