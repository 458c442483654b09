// Pages whose content the library could not read in full are told apart from intact pages,
// whichever way the engine renders them, and harmless warnings are not taken for damage.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/ExtractionPass.h"
#include "extraction/PDFMgmtcls.h"
#include "platform/MemoryBudget.h"
#include "support/CapturedLog.h"
#include "support/DamagedPages.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::extraction::ExtractionPass;
using tt::extraction::PassObserver;
using tt::test::DamagedPages;
using tt::test::PdfBuilder;

namespace {

struct Case {
    const char *name;
    std::function<std::string()> build;
    // Per page, in order: its content could not be read in full.
    std::vector<bool> readInPart;
};

std::string withPages(const std::function<void(PdfBuilder &)> &add) {
    PdfBuilder pdf;
    add(pdf);
    return pdf.build();
}

// A whole file of one intact page whose content stream's /Length says by more bytes than it
// holds (by fewer when more is negative), as some producers write it: the library reads up to
// its "endstream" and warns that the length is wrong.
std::string withWrongLength(int more, bool compressed) {
    PdfBuilder pdf;
    const int page = pdf.addPage(DamagedPages::content(), {.font = true, .compress = compressed});
    std::string bytes = pdf.build();
    const std::string object = "\n" + std::to_string(page - 1) + " 0 obj\n";
    const std::size_t length = bytes.find("/Length ", bytes.find(object)) + 8;
    const std::size_t end = bytes.find(' ', length);
    const int stated = std::stoi(bytes.substr(length, end - length));
    return bytes.replace(length, end - length, std::to_string(stated + more));
}

const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"Intact",
         [] { return withPages([](PdfBuilder &p) { DamagedPages::addIntactPage(p); }); },
         {false}},
        // An image cut short is a partial picture of its own; the pages that draw it read
        // their content in full. The library warns on the first page only: it keeps the
        // decoded image.
        {"ImageCutShortOnTwoPages",
         [] {
             return withPages([](PdfBuilder &p) {
                 const int image = p.addRgbImage(16, 16, PdfBuilder::gradient(16, 16, 3));
                 const std::string data = PdfBuilder::deflate(PdfBuilder::gradient(16, 16, 3));
                 p.setStream(image,
                             "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace "
                             "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                             data.substr(0, data.size() / 2));
                 for (int i = 0; i < 2; ++i)
                     p.addPage(PdfBuilder::drawImage("Im1", 10, 10, 100, 100),
                               {.xobjects = {{"Im1", image}}});
             });
         },
         {false, false}},
        {"LengthShortOfThePlainData", [] { return withWrongLength(-7, false); }, {false}},
        {"LengthPastThePlainData", [] { return withWrongLength(5, false); }, {false}},
        {"LengthShortOfTheCompressedData", [] { return withWrongLength(-7, true); }, {false}},
        {"FontNotEmbedded",
         [] {
             return withPages([](PdfBuilder &p) {
                 p.addPage("BT /F2 12 Tf 20 20 Td (x) Tj ET\n",
                           {.resources = "/Font << /F2 << /Type /Font /Subtype /TrueType "
                                         "/BaseFont /NoSuchFontAnywhere >> >>"});
             });
         },
         {false}},
        {"ContentCutBeforeAnIntactPage",
         [] {
             return withPages([](PdfBuilder &p) {
                 DamagedPages::addCutPage(p);
                 DamagedPages::addIntactPage(p);
             });
         },
         {true, false}},
        {"ContentBreakingOffInItsFilter",
         [] {
             return withPages([](PdfBuilder &p) {
                 const int page = p.addPage("", {.font = true});
                 const std::string whole = DamagedPages::content();
                 p.setStream(page - 1, "/Filter /FlateDecode",
                             PdfBuilder::deflateBreakingOff(whole.substr(0, whole.size() / 2)));
             });
         },
         {true}},
        {"ContentMissing",
         [] { return withPages([](PdfBuilder &p) { DamagedPages::addPageWithoutContent(p); }); },
         {true}},
        {"ContentFreed",
         [] {
             return withPages([](PdfBuilder &p) {
                 const int page = DamagedPages::addIntactPage(p);
                 p.setObject(page - 1, "null");
             });
         },
         {true}},
        {"OnePartOfTheContentsMissing",
         [] {
             return withPages([](PdfBuilder &p) {
                 const int page = DamagedPages::addIntactPage(p);
                 p.setObject(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                                   "/Contents [" +
                                       std::to_string(page - 1) +
                                       " 0 R 999 0 R] /Resources << /Font << /F1 << /Type /Font "
                                       "/Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
             });
         },
         {true}},
        {"SyntaxErrors",
         [] { return withPages([](PdfBuilder &p) { DamagedPages::addPageWithSyntaxErrors(p); }); },
         {true}},
        {"ResourceMissing",
         [] {
             return withPages([](PdfBuilder &p) {
                 p.addPage(DamagedPages::content() + "/Im9 Do\n", {.font = true});
             });
         },
         {true}},
        // Forms are read again wherever they are drawn.
        {"FormCutOnTwoPages",
         [] {
             return withPages([](PdfBuilder &p) {
                 const int form = p.addForm(DamagedPages::content());
                 const std::string whole = PdfBuilder::deflate(DamagedPages::content());
                 p.setStream(form,
                             "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter "
                             "/FlateDecode",
                             whole.substr(0, whole.size() / 2));
                 for (int i = 0; i < 2; ++i)
                     p.addPage("/Fm1 Do\n", {.xobjects = {{"Fm1", form}}});
             });
         },
         {true, true}},
        {"FileCutInsideCompressedContent",
         [] { return DamagedPages::cutInsideLastPage(true); },
         {false, true}},
        {"FileCutInsidePlainContent",
         [] { return DamagedPages::cutInsideLastPage(false); },
         {false, true}},
    };
    return all;
}

// The page renders of a pass handed over directly, in page order.
class PageFlags : public PassObserver {
public:
    explicit PageFlags(int threads = 1) : m_threads(threads) {}
    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    bool keepRunning() override { return true; }
    void scratchImageReady(const fs::path &) override {}
    void labelThumbnails() override {}
    bool wantsPictures() const override { return true; }
    int passThreads() const override { return m_threads; }
    bool pictureReady(const ExtractedPicture &picture) override {
        if (picture.kind == ExtractedPicture::Kind::Page)
            flags.push_back(picture.readInPart);
        return true;
    }
    std::vector<bool> flags;

private:
    int m_threads;
};

// The scratch file's road, as the extraction page takes it: only the count.
class ScratchPages : public PageFlags {
public:
    bool wantsPictures() const override { return false; }
};

int countOf(const std::vector<bool> &flags) {
    int n = 0;
    for (bool flag : flags)
        n += flag ? 1 : 0;
    return n;
}

class PageReadingTest : public ::testing::TestWithParam<Case> {
protected:
    tt::test::TempDir dir;
    const tt::test::CapturedLog quiet;
    fs::path fixture() {
        tt::test::writeFile(dir / "in.pdf", GetParam().build());
        return dir / "in.pdf";
    }
};

TEST_P(PageReadingTest, EveryRoadOfTheRenderTellsThePagesReadInPart) {
    const Case &c = GetParam();
    const fs::path pdf = fixture();
    const int expected = countOf(c.readInPart);

    ScratchPages scratch;
    ExtractionPass scratchPass(scratch);
    ASSERT_TRUE(scratchPass.extract_document(pdf, dir / "tmp.png"));
    EXPECT_EQ(scratchPass.pagesReadInPart(), expected) << "scratch file";
    EXPECT_EQ(scratchPass.picturesMade() - static_cast<int>(scratchPass.imagesMade().size()),
              static_cast<int>(c.readInPart.size()))
        << "every page is rendered, damaged or not";

    for (const int threads : {1, 3}) {
        PageFlags direct(threads);
        ExtractionPass pass(direct);
        ASSERT_TRUE(pass.extract_document(pdf, {}));
        EXPECT_EQ(direct.flags, c.readInPart) << threads << " threads";
        EXPECT_EQ(pass.pagesReadInPart(), expected) << threads << " threads";
    }

    // In bands, as the save run renders a page too large to hold whole.
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(pdf));
    std::vector<bool> banded;
    for (int page = 1; page <= engine.page_count(); ++page) {
        const auto outcome = engine.page_picture_in_bands(page, [&](const ExtractedPicture &p) {
            tt::imaging::PixmapView band;
            while (p.bands->nextBand(band) && band.h > 0) {
            }
            banded.push_back(p.readInPart);
            return true;
        });
        EXPECT_EQ(outcome.readInPart, banded.back());
    }
    EXPECT_EQ(banded, c.readInPart) << "bands";
}

INSTANTIATE_TEST_SUITE_P(Pages, PageReadingTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// The library's lines of a damaged page still reach the file's log, once each, and the lines
// of the check that reads the page's streams again do not.
TEST(PageReadingLog, TheLibraryLinesOfAPageAreToldOnce) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    DamagedPages::addCutPage(pdf);
    pdf.write(dir / "cut.pdf");
    const tt::test::CapturedLog log;
    CPDFMgmtcls engine;
    ASSERT_TRUE(engine.open_document(dir / "cut.pdf"));
    const auto outcome = engine.page_picture(1, [](const ExtractedPicture &) { return true; });
    EXPECT_TRUE(outcome.readInPart);
    const std::string text = log.text();
    const std::string warning = "premature end of data in flate filter";
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    EXPECT_EQ(text.find(warning), text.rfind(warning)) << text;
}

} // namespace

namespace {

// A page the memory bound cut short is partial for want of memory, not damaged: its content is
// not called read in part, while the same page under an ample bound is read in full.
TEST(PageReadingMemory, APageTheBoundCutIsPartialNotReadInPart) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    PdfBuilder::ImageParams big;
    big.width = 1500;
    big.height = 1000;
    big.filter = PdfBuilder::ImageParams::Filter::None;
    big.samples = PdfBuilder::pattern(1500, 1000, 3, 7);
    const int image = pdf.addImage(big);
    pdf.addPage(DamagedPages::content() + PdfBuilder::drawImage("Im1", 10, 10, 150, 100),
                {.xobjects = {{"Im1", image}}, .font = true});
    pdf.write(dir / "big.pdf");
    const tt::test::CapturedLog quiet;
    for (const std::uint64_t bound : {std::uint64_t{2} << 20, std::uint64_t{1} << 30}) {
        tt::platform::MemoryBudget budget(bound);
        PageFlags pages;
        ExtractionPass pass(pages, {.images = false, .memory = &budget});
        pass.extract_document(dir / "big.pdf", {});
        EXPECT_EQ(pages.flags, std::vector<bool>(pages.flags.size(), false)) << bound;
        EXPECT_EQ(pass.pagesReadInPart(), 0) << bound;
    }
}

} // namespace
