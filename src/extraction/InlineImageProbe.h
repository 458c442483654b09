#pragma once

#include <set>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace tt::extraction {

// Tells, without running a page, whether it can draw an inline image: some content stream it
// reaches (its contents, the forms, patterns, Type 3 glyphs and soft masks of its resources, its
// annotations' appearances) holds the operator BI. Running a page loads every font and shading
// it uses, which costs far more than reading its streams; a page without BI anywhere needs no
// run to find its inline images. A false yes only costs that run.
//
// The same reading tells whether a page can draw any image: an image object reached that way,
// or BI. A page that reaches neither draws no image, and its run would find none.
//
// Objects found clean are remembered across pages, so resources the pages share are read once.
// Most pages that draw an image name it among their resources: those are told from their
// dictionaries alone, before any content stream is read.
class InlineImageProbe {
public:
    InlineImageProbe(fz_context *ctx, pdf_document *doc) : m_ctx(ctx), m_doc(doc) {}

    // Page index from 0. True when the page may draw an inline image, or can't be read.
    bool mayDrawInlineImages(int pageIndex) { return mayDraw(pageIndex, false); }
    // Page index from 0. True when the page may draw an image object or an inline image, or
    // can't be read.
    bool mayDrawImages(int pageIndex) { return mayDraw(pageIndex, true); }

private:
    bool mayDraw(int pageIndex, bool imageObjects);
    // What reaches() looks for: BI in a stream; BI or an image object; an image object alone,
    // reading no stream.
    enum class Seek { InlineImages, Images, ImageObjects };
    // True when obj, or anything it leads to, may hold what seek looks for; visited collects
    // what was read.
    bool reaches(pdf_obj *obj, std::set<int> &visited, int depth, Seek seek);
    bool pageReaches(pdf_obj *page, std::set<int> &visited, Seek seek);
    bool streamHoldsBI(pdf_obj *stream);

    fz_context *m_ctx;
    pdf_document *m_doc;
    // Objects that lead to no BI, and those that lead to no BI and no image object.
    std::set<int> m_clean;
    std::set<int> m_cleanOfImages;
};

} // namespace tt::extraction
