// The library's allocator: what a context holds is charged to the budget byte for byte and
// given back when freed; past the bound or after a stop, allocations are refused and counted
// on the thread that asked.
#include <gtest/gtest.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include "extraction/LibraryAllocator.h"
#include "extraction/LibraryContext.h"
#include "extraction/PDFMgmtcls.h"
#include "platform/MemoryBudget.h"
#include "platform/RunControl.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

using tt::extraction::LibraryAllocator;
using tt::extraction::LibraryContext;
using tt::platform::MemoryBudget;

namespace {

struct Context {
    LibraryAllocator allocator;
    fz_context *ctx = nullptr;
    explicit Context(MemoryBudget *budget) {
        allocator.set_budget(budget);
        ctx = LibraryContext::make(&allocator, 1 << 20);
    }
    ~Context() { fz_drop_context(ctx); }
};

TEST(LibraryAllocatorTest, CountsWhatTheLibraryHoldsAndGivesItBack) {
    MemoryBudget budget(64 << 20);
    {
        Context c(&budget);
        ASSERT_TRUE(c.ctx);
        const std::uint64_t base = budget.used();
        EXPECT_GT(base, 0u) << "the context itself is the library's";
        EXPECT_EQ(c.allocator.held(), base);
        void *block = fz_malloc(c.ctx, 1000);
        EXPECT_EQ(budget.used(), base + 1000);
        block = fz_realloc(c.ctx, block, 5000);
        EXPECT_EQ(budget.used(), base + 5000);
        block = fz_realloc(c.ctx, block, 10);
        EXPECT_EQ(budget.used(), base + 10);
        fz_free(c.ctx, block);
        EXPECT_EQ(budget.used(), base);
        // A clone allocates through the same allocator.
        fz_context *clone = fz_clone_context(c.ctx);
        ASSERT_TRUE(clone);
        EXPECT_GT(budget.used(), base);
        fz_drop_context(clone);
        EXPECT_EQ(budget.used(), base);
    }
    EXPECT_EQ(budget.used(), 0u);
}

TEST(LibraryAllocatorTest, RefusesPastTheBoundAndCountsTheRefusal) {
    MemoryBudget budget(8 << 20);
    Context c(&budget);
    ASSERT_TRUE(c.ctx);
    const std::uint64_t used = budget.used();
    const LibraryAllocator::Refusals before = LibraryAllocator::refusals_on_this_thread();
    EXPECT_EQ(fz_malloc_no_throw(c.ctx, 16 << 20), nullptr);
    LibraryAllocator::Refusals after = LibraryAllocator::refusals_on_this_thread();
    EXPECT_EQ(after.overBound, before.overBound + 1);
    EXPECT_EQ(after.lastBytes, std::uint64_t{16} << 20);
    EXPECT_EQ(budget.used(), used);
    // The throwing form becomes the library's error, caught where it was asked for.
    bool caught = false;
    fz_try(c.ctx) {
        fz_malloc(c.ctx, 16 << 20);
    }
    fz_catch(c.ctx) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    // A small request refused because others hold the room is told apart.
    void *most = fz_malloc(c.ctx, (8 << 20) - used - 4096);
    const LibraryAllocator::Refusals crowdedBefore = LibraryAllocator::refusals_on_this_thread();
    EXPECT_EQ(fz_malloc_no_throw(c.ctx, 1 << 20), nullptr);
    EXPECT_EQ(LibraryAllocator::refusals_on_this_thread().crowded, crowdedBefore.crowded + 1);
    // The same size granted next (the library's retry after emptying its cache) takes the
    // refusal back.
    fz_free(c.ctx, most);
    void *retried = fz_malloc_no_throw(c.ctx, 1 << 20);
    EXPECT_NE(retried, nullptr);
    EXPECT_EQ(LibraryAllocator::refusals_on_this_thread().crowded, crowdedBefore.crowded);
    fz_free(c.ctx, retried);
}

TEST(LibraryAllocatorTest, RefusesEverythingAfterTheStop) {
    tt::platform::RunControl control;
    Context c(nullptr);
    ASSERT_TRUE(c.ctx);
    c.allocator.set_run_control(&control);
    void *block = fz_malloc_no_throw(c.ctx, 100);
    EXPECT_NE(block, nullptr);
    control.request_stop();
    const std::uint64_t stopped = LibraryAllocator::refusals_on_this_thread().stopped;
    EXPECT_EQ(fz_malloc_no_throw(c.ctx, 100), nullptr);
    EXPECT_EQ(LibraryAllocator::refusals_on_this_thread().stopped, stopped + 1);
    // Frees still go through, and so does the context's own end.
    fz_free(c.ctx, block);
    c.allocator.set_run_control(nullptr);
}

// An engine's decode is charged to the budget and gives everything back with its document.
TEST(LibraryAllocatorTest, AnEnginesWorkIsChargedAndGivenBack) {
    tt::test::TempDir dir;
    tt::test::PdfBuilder pdf;
    const int image = pdf.addRgbImage(64, 64, tt::test::PdfBuilder::gradient(64, 64, 3));
    pdf.addPage(tt::test::PdfBuilder::drawImage("Im1", 0, 0, 100, 100),
                {.xobjects = {{"Im1", image}}});
    pdf.write(dir / "one.pdf");
    MemoryBudget budget(64 << 20);
    {
        tt::extraction::CPDFMgmtcls engine;
        engine.set_memory_budget(&budget);
        ASSERT_TRUE(engine.open_document(dir / "one.pdf"));
        std::uint64_t during = 0;
        EXPECT_TRUE(engine.image_picture(image, [&](const tt::extraction::ExtractedPicture &) {
            during = budget.used();
            return true;
        }));
        EXPECT_GE(during, 64u * 64u * 3u);
    }
    EXPECT_EQ(budget.used(), 0u);
}

} // namespace
