// The page tree walked by the engine against the library's own page lookup: an honest tree
// keeps the library's numbers, a lying one keeps the pages the library can still load, and
// the wizard's pass over a /Count of ten billion ends at once.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "extraction/ExtractionPass.h"
#include "extraction/PageTree.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/hostile/LyingCounts.h"
#include "support/hostile/RawPdf.h"

using tt::extraction::PageTree;
using tt::test::hostile::LyingFile;
using tt::test::hostile::RawPdf;
using namespace std::chrono_literals;

namespace {

// A document opened from bytes with the library alone, for the walk and the lookups.
class OpenDocument {
public:
    explicit OpenDocument(const std::string &bytes) {
        m_ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_set_warning_callback(
            m_ctx, [](void *, const char *) {}, nullptr);
        fz_set_error_callback(
            m_ctx, [](void *, const char *) {}, nullptr);
        fz_buffer *buffer = fz_new_buffer_from_copied_data(
            m_ctx, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        fz_stream *stream = fz_open_buffer(m_ctx, buffer);
        m_doc = pdf_open_document_with_stream(m_ctx, stream);
        fz_drop_stream(m_ctx, stream);
        fz_drop_buffer(m_ctx, buffer);
    }
    ~OpenDocument() {
        pdf_drop_document(m_ctx, m_doc);
        fz_drop_context(m_ctx);
    }
    PageTree tree() const { return PageTree::read(m_ctx, m_doc); }
    // The object the library loads as its page index (from 0); -1 when it loads none.
    int libraryPage(int index) const {
        int num = -1;
        fz_var(num);
        fz_try(m_ctx) {
            num = pdf_to_num(m_ctx, pdf_lookup_page_obj(m_ctx, m_doc, index));
        }
        fz_catch(m_ctx) {
            num = -1;
        }
        return num;
    }
    int libraryCount() const { return pdf_count_pages(m_ctx, m_doc); }

private:
    fz_context *m_ctx = nullptr;
    pdf_document *m_doc = nullptr;
};

std::string leaf(int parent) {
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 10 10] >>";
}

// Honest trees and the leaves they hold, in document order.
struct HonestTree {
    const char *name;
    std::string bytes;
    std::vector<int> leaves;
};

std::vector<HonestTree> honestTrees() {
    std::vector<HonestTree> trees;
    {
        RawPdf pdf;
        pdf.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
        for (int num : {3, 4, 5})
            pdf.set(num, leaf(2));
        trees.push_back({"flat", pdf.withTable({}), {3, 4, 5}});
    }
    {
        // Inner nodes that count their own leaves; a leaf between them; a node two deep.
        RawPdf pdf;
        pdf.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.set(2, "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 5 >>");
        pdf.set(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>");
        pdf.set(4, leaf(3));
        pdf.set(5, leaf(3));
        pdf.set(6, leaf(2));
        pdf.set(7, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 10 0 R] /Count 2 >>");
        pdf.set(8, "<< /Type /Pages /Parent 7 0 R /Kids [9 0 R] /Count 1 >>");
        pdf.set(9, leaf(8));
        pdf.set(10, leaf(7));
        trees.push_back({"nested", pdf.withTable({}), {4, 5, 6, 9, 10}});
    }
    {
        // Nodes without /Type (the library takes /Kids without /MediaBox as a node), leaves
        // without /Type (a /MediaBox makes a leaf).
        RawPdf pdf;
        pdf.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.set(2, "<< /Kids [3 0 R 5 0 R] /Count 3 >>");
        pdf.set(3, "<< /Parent 2 0 R /Kids [4 0 R 6 0 R] /Count 2 >>");
        pdf.set(4, "<< /Parent 3 0 R /MediaBox [0 0 10 10] >>");
        pdf.set(5, leaf(2));
        pdf.set(6, leaf(3));
        trees.push_back({"untyped", pdf.withTable({}), {4, 6, 5}});
    }
    return trees;
}

TEST(PageTreeTest, HonestTreesKeepTheLibrarysNumbers) {
    for (const HonestTree &honest : honestTrees()) {
        SCOPED_TRACE(honest.name);
        const OpenDocument doc(honest.bytes);
        const PageTree tree = doc.tree();
        ASSERT_EQ(tree.count(), static_cast<int>(honest.leaves.size()));
        EXPECT_EQ(tree.count(), doc.libraryCount());
        EXPECT_EQ(tree.damage(), "");
        for (int page = 1; page <= tree.count(); ++page) {
            EXPECT_EQ(tree.libraryIndex(page), page - 1);
            EXPECT_EQ(doc.libraryPage(page - 1), honest.leaves[static_cast<std::size_t>(page - 1)]);
        }
        EXPECT_EQ(tree.libraryIndex(0), -1);
        EXPECT_EQ(tree.libraryIndex(tree.count() + 1), -1);
    }
}

// Every page of a lying tree is one the library loads, each a different leaf, in document
// order; and the tree says why its counts differ.
TEST(PageTreeTest, LyingTreesGiveThePagesTheLibraryLoads) {
    int cases = 0;
    for (const LyingFile &file : tt::test::hostile::lyingFiles()) {
        if (!file.treeDamage)
            continue;
        ++cases;
        SCOPED_TRACE(file.name);
        const OpenDocument doc(file.bytes);
        const PageTree tree = doc.tree();
        EXPECT_EQ(tree.count(), file.pages);
        EXPECT_NE(tree.damage(), "");
        std::vector<int> indices, objects;
        for (int page = 1; page <= tree.count(); ++page) {
            indices.push_back(tree.libraryIndex(page));
            objects.push_back(doc.libraryPage(indices.back()));
            EXPECT_GT(objects.back(), 0) << "page " << page;
        }
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
        std::sort(objects.begin(), objects.end());
        EXPECT_EQ(std::adjacent_find(objects.begin(), objects.end()), objects.end());
    }
    EXPECT_GT(cases, 5);
}

TEST(PageTreeTest, ALyingInnerCountMovesTheLibrarysNumbers) {
    const auto byName = [](const std::string &name) {
        for (const LyingFile &file : tt::test::hostile::lyingFiles())
            if (file.name == name)
                return file;
        throw std::runtime_error("no case " + name);
    };
    {
        // The node claiming nothing is never entered: its page can't be loaded, the one after
        // it is the library's page 0.
        const OpenDocument doc(byName("inner-count-zero").bytes);
        const PageTree tree = doc.tree();
        ASSERT_EQ(tree.count(), 1);
        EXPECT_EQ(doc.libraryPage(tree.libraryIndex(1)), 7);
        EXPECT_EQ(tree.damage(), "damaged page tree: its counts reach 1 of its 2 pages");
    }
    {
        const OpenDocument doc(byName("root-count-9999999999").bytes);
        const PageTree tree = doc.tree();
        EXPECT_EQ(tree.count(), 1);
        EXPECT_EQ(tree.leaves(), 1);
        EXPECT_EQ(tree.damage(), "damaged page tree: it says " + std::to_string(tree.declared()) +
                                     " pages but holds 1");
    }
    {
        const OpenDocument doc(byName("kids-doubling-24").bytes);
        const PageTree tree = doc.tree();
        EXPECT_EQ(tree.count(), 1);
        EXPECT_EQ(tree.damage(),
                  "damaged page tree: it says 16777216 pages but holds 1; 24 nodes named twice");
    }
}

// A kid naming an object the file holds that is damaged is a page in its place, so the pages
// after it keep their numbers; a missing object, a null or the damaged object named again is
// no page.
TEST(PageTreeTest, ADamagedPageKeepsItsPlace) {
    RawPdf pdf;
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    pdf.set(3, leaf(2));
    pdf.set(4, "<< /Type /Page 7 /Parent 2 0 R >>"); // a number where a key belongs
    pdf.set(5, leaf(2));
    {
        const OpenDocument doc(pdf.withTable({}));
        const PageTree tree = doc.tree();
        ASSERT_EQ(tree.count(), 3);
        EXPECT_EQ(tree.damage(), "");
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(tree.libraryIndex(page), page - 1);
        EXPECT_EQ(doc.libraryPage(tree.libraryIndex(3)), 5);
    }
    pdf.set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 99 0 R null 4 0 R 5 0 R] /Count 6 >>");
    {
        const OpenDocument doc(pdf.withTable({}));
        const PageTree tree = doc.tree();
        ASSERT_EQ(tree.count(), 3);
        EXPECT_EQ(tree.libraryIndex(2), 1);
        EXPECT_EQ(doc.libraryPage(tree.libraryIndex(3)), 5);
        EXPECT_EQ(tree.damage(),
                  "damaged page tree: it says 6 pages but holds 3; 3 entries that are no page");
    }
}

// The wizard's pass writes each picture to its scratch file; over a root claiming ten billion
// pages it renders the one page there is, decodes the image and ends, with the progress bar
// over one page. Run in a child, so that a hang fails the test instead of holding it.
TEST(PageTreeTest, TheWizardsPassEndsAtOnceOnALyingCount) {
    const tt::test::TempDir dir;
    const std::filesystem::path pdf = dir / "lying.pdf";
    for (const LyingFile &file : tt::test::hostile::lyingFiles())
        if (file.name == "root-count-9999999999")
            std::ofstream(pdf, std::ios::binary) << file.bytes;

    class Observer : public tt::extraction::PassObserver {
    public:
        void setProgressRange(int lower, int upper) override { ranges.emplace_back(lower, upper); }
        void setProgressPosition(int) override {}
        bool keepRunning() override { return true; }
        void scratchImageReady(const std::filesystem::path &) override { ++pictures; }
        void labelThumbnails() override {}
        int pictures = 0;
        std::vector<std::pair<int, int>> ranges;
    };
    const tt::test::ProcessEnd end = tt::test::Subprocess::runInChild(
        [&] {
            Observer observer;
            tt::extraction::ExtractionPass pass(observer);
            if (!pass.extract_document(pdf, dir / "tmp.png"))
                return 10;
            if (observer.pictures != 2)
                return 11;
            if (observer.ranges.empty() || observer.ranges.front() != std::pair{0, 1})
                return 12;
            return pass.pageTreeDamage().empty() ? 13 : 0;
        },
        60s);
    ASSERT_TRUE(end.finished) << "the pass did not end";
    EXPECT_EQ(end.exitCode, 0);
}

} // namespace
