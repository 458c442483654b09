#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"
#include "platform/RunState.h"
#include "recovery/TolvenAdvanceModeRecCls.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace tt::test {
namespace {

namespace fs = std::filesystem;
using extraction::ExtractedPicture;
using extraction::RecoveryStage;

// Collects the pictures of every pass as "page<N>:WxH" and "image<N>:WxH".
class PictureLog : public extraction::PassObserver {
public:
    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    bool keepRunning() override { return platform::runState().runningFlag != 0; }
    void scratchImageReady(const fs::path &) override {}
    void labelThumbnails() override {}
    bool wantsPictures() const override { return true; }
    bool pictureReady(const ExtractedPicture &picture) override {
        const bool page = picture.kind == ExtractedPicture::Kind::Page;
        (page ? pages : images)
            .push_back(std::to_string(picture.pixmap.w) + "x" + std::to_string(picture.pixmap.h));
        return true;
    }
    std::vector<std::string> pages;
    std::vector<std::string> images;
};

struct PipelineResult {
    int firstPass = 0;
    bool recovered = false;
    std::vector<std::string> pages;
    std::vector<std::string> images;
};

class RecoveryOfDamagedFilesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::runState().runningFlag = 1; }
    void TearDown() override { platform::runState().runningFlag = 0; }

    static RecoveryStage::Pass passInto(PictureLog &log) {
        return [&log](const fs::path &file, bool renderPages) {
            extraction::ExtractionPass pass(log, {.pages = renderPages, .images = true});
            pass.extract_document(file, {});
            return pass.picturesMade();
        };
    }

    // The per-file pipeline: a pass over the file, and the recovery stage when it gave nothing.
    PipelineResult pipeline(const std::string &bytes) {
        const fs::path pdf = dir / "damaged.pdf";
        writeFile(pdf, bytes);
        PictureLog log;
        PipelineResult result;
        result.firstPass = passInto(log)(pdf, true);
        if (result.firstPass == 0) {
            result.recovered = true;
            RecoveryStage::run(pdf, working.path(), log, passInto(log));
        }
        result.pages = log.pages;
        result.images = log.images;
        return result;
    }

    std::vector<std::string> imagesOf(const fs::path &pdf, bool *opened = nullptr) {
        PictureLog log;
        extraction::ExtractionPass pass(log);
        const bool ok = pass.extract_document(pdf, {});
        if (opened)
            *opened = ok;
        return log.images;
    }

    TempDir dir{"tt-damaged"};
    TempDir working{"tt-damaged-work"};
};

const std::vector<std::string> kBothImages = {"3x2", "5x4"};

// Two images of distinct sizes, each shown on a page of its own; the images come first in
// the file, so a file cut after the last image has lost its pages.
std::string twoImageDocument(PdfBuilder::XrefDamage damage = PdfBuilder::XrefDamage::None) {
    PdfBuilder pdf;
    pdf.damageXref(damage);
    const int small = pdf.addRgbImage(3, 2, PdfBuilder::gradient(3, 2, 3));
    const int large = pdf.addGrayImage(5, 4, PdfBuilder::gradient(5, 4, 1));
    pdf.addPage(PdfBuilder::drawImage("Im1", 10, 10, 50, 50), {.xobjects = {{"Im1", small}}});
    pdf.addPage(PdfBuilder::drawImage("Im1", 10, 10, 50, 50), {.xobjects = {{"Im1", large}}});
    return pdf.build();
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string withoutHeader(const std::string &pdf) {
    return pdf.substr(pdf.find('\n', pdf.find('\n') + 1) + 1); // "%PDF-1.7" and the binary line
}

std::string cutAfterLastImage(const std::string &pdf) {
    return pdf.substr(0, pdf.find("endobj", pdf.find("\n4 0 obj")) + 7);
}

std::string garbledPageTreeNode(const std::string &pdf) {
    return replaced(pdf, "/Type /Pages /Kids [", "/Type /Pa\x01es /K\x02ds ");
}

struct Damage {
    const char *name;
    std::string bytes;
    bool needsRecovery; // the library's own repair is not enough
};

std::vector<Damage> damages() {
    const std::string whole = twoImageDocument();
    const std::string bare = twoImageDocument(PdfBuilder::XrefDamage::NoXref);
    return {
        {"xref and trailer gone", bare, false},
        {"header missing", withoutHeader(bare), false},
        {"truncated after the last image", cutAfterLastImage(whole), false},
        {"page tree node garbled", garbledPageTreeNode(whole), true},
        {"page tree node garbled, xref and trailer gone", garbledPageTreeNode(bare), true},
        {"page tree node garbled, header missing", withoutHeader(garbledPageTreeNode(bare)), true},
    };
}

TEST_F(RecoveryOfDamagedFilesTest, PipelineBringsTheImagesBack) {
    for (const Damage &damage : damages()) {
        const PipelineResult result = pipeline(damage.bytes);
        EXPECT_EQ(result.recovered, damage.needsRecovery) << damage.name;
        EXPECT_EQ(result.images, kBothImages) << damage.name;
        if (damage.needsRecovery) {
            // The second rebuild has no page of the source; nothing stands in for one.
            EXPECT_TRUE(result.pages.empty()) << damage.name;
        }
        EXPECT_TRUE(fs::is_empty(working.path())) << damage.name;
    }
}

TEST_F(RecoveryOfDamagedFilesTest, RecoveryAloneBringsTheImagesBackFromEveryDamage) {
    for (const Damage &damage : damages()) {
        writeFile(dir / "damaged.pdf", damage.bytes);
        PictureLog log;
        EXPECT_GT(RecoveryStage::run(dir / "damaged.pdf", working.path(), log, passInto(log)), 0)
            << damage.name;
        EXPECT_EQ(log.images, kBothImages) << damage.name;
    }
}

TEST_F(RecoveryOfDamagedFilesTest, FirstRebuildFailsWhereTheSecondSucceeds) {
    // With the page tree node garbled and the pages written "Type /Page", the first rebuild
    // finds neither a node nor a parent number: its catalog names no page tree and the
    // library refuses the file. The second rebuild gives up the page tree and succeeds.
    writeFile(dir / "damaged.pdf", garbledPageTreeNode(twoImageDocument()));
    recovery::CTolvenAdvanceModeRecCls recovery;
    ASSERT_EQ(recovery.scan_raw_file(dir / "damaged.pdf"), 1);
    ASSERT_TRUE(recovery.rebuild_from_page_objects(dir / "first.pdf"));
    ASSERT_EQ(recovery.rebuild_without_page_objects(dir / "second.pdf"), 1);
    bool opened = true;
    EXPECT_TRUE(imagesOf(dir / "first.pdf", &opened).empty());
    EXPECT_FALSE(opened);
    EXPECT_EQ(imagesOf(dir / "second.pdf"), kBothImages);
}

// The page object 1 that the rebuild without page objects could write (its only kid): the
// text as that rebuild assembles it, closed with "endobj", after the page tree root.
std::string withPageObjectOne(const std::string &rebuilt,
                              const recovery::CTolvenAdvanceModeRecCls &recovery) {
    std::string contents;
    for (const auto &[key, span] : recovery.spansInOrder()) {
        const std::string text(recovery.fileData().substr(span.offset, span.length));
        if (text.find("trailer") == std::string::npos)
            contents += text.substr(0, text.find("obj")) + "R ";
    }
    const std::string page =
        "1 0 obj <</Contents " + contents +
        " /CropBox[0 0 612 792]/Group<</CS/DeviceRGB/S/Transparency/Type/Group>>"
        "/MediaBox[0 0 612 792]/Resources<</ExtGState<</GS0 2225 0 R>>"
        "/ProcSet[/PDF/Text/ImageC]/>>/Rotate 0/StructParents 0/Type/Page>>\r\nendobj\r\n";
    const auto afterPagesRoot = rebuilt.find("endobj\r\n", rebuilt.find("/Type/Pages/Count")) + 8;
    return rebuilt.substr(0, afterPagesRoot) + page + rebuilt.substr(afterPagesRoot);
}

TEST_F(RecoveryOfDamagedFilesTest, SecondRebuildIsBetterWithoutAPageObjectOne) {
    // The catalog numbered 1 (the rebuilt file's own catalog then takes the number) or 40 (no
    // object 1 at all). Without object 1 the library opens the file either way and the object
    // walk finds both images; a written page object 1 adds no image and, where it clashes with
    // the catalog, costs them all.
    const std::string source = garbledPageTreeNode(twoImageDocument());
    const struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> withObjectOne;
    } cases[] = {
        {"catalog 1", source, {}},
        {"catalog 40",
         replaced(replaced(source, "1 0 obj\n<< /Type /Catalog", "40 0 obj\n<< /Type /Catalog"),
                  "/Root 1 0 R", "/Root 40 0 R"),
         kBothImages},
    };
    for (const auto &c : cases) {
        writeFile(dir / "damaged.pdf", c.bytes);
        recovery::CTolvenAdvanceModeRecCls recovery;
        ASSERT_EQ(recovery.scan_raw_file(dir / "damaged.pdf"), 1) << c.name;
        recovery.rebuild_from_page_objects(dir / "first.pdf");
        ASSERT_EQ(recovery.rebuild_without_page_objects(dir / "second.pdf"), 1) << c.name;
        EXPECT_EQ(imagesOf(dir / "second.pdf"), kBothImages) << c.name;

        writeFile(dir / "with-one.pdf", withPageObjectOne(readFile(dir / "second.pdf"), recovery));
        EXPECT_EQ(imagesOf(dir / "with-one.pdf"), c.withObjectOne) << c.name;
    }
}

} // namespace
} // namespace tt::test
