#include "extraction/PageTree.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

// A node of the tree being walked: its /Kids and where the walk stands in them.
struct PageTree::Frame {
    pdf_obj *kids = nullptr; // kept while the frame lives
    int length = 0;
    int next = 0;
    // The library's number of the next kid: a leaf takes one, an inner node what its /Count
    // says, whatever it holds.
    std::int64_t at = 0;
    // Numbers from here on are not reached through this node: the library descends into a
    // node only for numbers below its start plus its /Count.
    std::int64_t ceiling = 0;
    // A page of this node can be loaded by its number at all.
    bool reachable = true;
};

namespace {

// The library's own test, so that both count the same kids as nodes: /Type /Pages, or no
// /Type with /Kids and without /MediaBox.
bool isNode(fz_context *ctx, pdf_obj *kid) {
    pdf_obj *type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (type)
        return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
}

// A kid naming an object the file holds that does not load as a dictionary: a damaged page,
// which the library draws as an empty one. Unlike a missing object or a direct null, it keeps
// its place, so that the pages after it keep the numbers every reader gives them.
bool isDamagedPage(fz_context *ctx, pdf_document *doc, pdf_obj *kid) {
    if (!pdf_is_indirect(ctx, kid))
        return false;
    const int num = pdf_to_num(ctx, kid);
    if (num <= 0 || num >= pdf_xref_len(ctx, doc))
        return false;
    bool held = false;
    fz_try(ctx) {
        const pdf_xref_entry *entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        held = entry->type == 'n' || entry->type == 'o';
    }
    fz_catch(ctx) {
        held = false;
    }
    return held;
}

std::string plural(std::int64_t count, const char *word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

PageTree PageTree::read(fz_context *ctx, pdf_document *doc) {
    PageTree tree;
    std::vector<Frame> stack;
    fz_try(ctx) {
        tree.walk(ctx, doc, stack);
    }
    fz_always(ctx) {
        for (Frame &frame : stack)
            pdf_drop_obj(ctx, frame.kids);
    }
    fz_catch(ctx) {
        tree.m_failed = true;
    }
    return tree;
}

void PageTree::walk(fz_context *ctx, pdf_document *doc, std::vector<Frame> &stack) {
    pdf_obj *root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!pdf_is_dict(ctx, root))
        return;
    m_declared = pdf_to_int64(ctx, pdf_dict_get(ctx, root, PDF_NAME(Count)));
    // The library loads a page only below its own count (the root's /Count as an int, or a
    // linearized file's page count).
    const std::int64_t loadable = pdf_count_pages(ctx, doc);
    std::vector<bool> visited(static_cast<std::size_t>(std::max(0, pdf_xref_len(ctx, doc))));
    const auto firstVisit = [&](pdf_obj *node) {
        if (!pdf_is_indirect(ctx, node))
            return true;
        const int num = pdf_to_num(ctx, node);
        if (num <= 0 || static_cast<std::size_t>(num) >= visited.size())
            return true;
        if (visited[static_cast<std::size_t>(num)])
            return false;
        visited[static_cast<std::size_t>(num)] = true;
        return true;
    };
    const auto push = [&](pdf_obj *node, std::int64_t at, std::int64_t ceiling, bool reachable) {
        pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        const int length = pdf_array_len(ctx, kids);
        if (length <= 0)
            return;
        Frame frame;
        frame.kids = pdf_keep_obj(ctx, kids);
        frame.length = length;
        frame.at = at;
        frame.ceiling = ceiling;
        frame.reachable = reachable;
        stack.push_back(frame);
    };
    firstVisit(root);
    push(root, 0, loadable, loadable > 0);
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next >= top.length) {
            pdf_obj *kids = top.kids;
            stack.pop_back();
            pdf_drop_obj(ctx, kids);
            continue;
        }
        pdf_obj *kid = pdf_array_get(ctx, top.kids, top.next++);
        if (!isNode(ctx, kid)) {
            // A damaged page named twice is no second page: its place is kept once.
            if (!pdf_is_dict(ctx, kid) && !(isDamagedPage(ctx, doc, kid) && firstVisit(kid))) {
                ++m_junk;
            } else {
                ++m_leaves;
                if (top.reachable && top.at < top.ceiling && top.at <= INT_MAX)
                    m_indices.push_back(static_cast<int>(top.at));
            }
            ++top.at;
            continue;
        }
        const std::int64_t count = pdf_dict_get_int(ctx, kid, PDF_NAME(Count));
        const std::int64_t at = top.at;
        const std::int64_t ceiling = std::min(top.ceiling, at + count);
        const bool reachable = top.reachable && count > 0;
        // A negative /Count moves the library's numbers back: the kids after it are numbered
        // as others before them and are not reached.
        if (count < 0)
            top.reachable = false;
        top.at += count;
        if (!firstVisit(kid)) {
            ++m_revisits;
            continue;
        }
        push(kid, at, ceiling, reachable); // top may move: not used after this
    }
}

int PageTree::libraryIndex(int page) const {
    if (page < 1 || page > count())
        return -1;
    return m_indices[static_cast<std::size_t>(page - 1)];
}

std::string PageTree::damage() const {
    std::string text;
    if (m_declared != m_leaves)
        text = "it says " + plural(m_declared, "page") + " but holds " + std::to_string(m_leaves);
    else if (count() < m_leaves)
        text =
            "its counts reach " + std::to_string(count()) + " of its " + plural(m_leaves, "page");
    if (m_revisits > 0)
        text += (text.empty() ? "" : "; ") + plural(m_revisits, "node") + " named twice";
    if (m_junk > 0)
        text += (text.empty() ? "" : "; ") + std::to_string(m_junk) +
                (m_junk == 1 ? " entry that is no page" : " entries that are no page");
    if (m_failed)
        text += (text.empty() ? "" : "; ") + std::string("it breaks off");
    return text.empty() ? text : "damaged page tree: " + text;
}

} // namespace tt::extraction
