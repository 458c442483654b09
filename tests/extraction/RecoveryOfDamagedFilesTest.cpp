#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"
#include "recovery/TolvenAdvanceModeRecCls.h"
#include "support/PdfBuilder.h"
#include "support/PictureObserver.h"
#include "support/TempDir.h"

namespace tt::test {
namespace {

namespace fs = std::filesystem;
using extraction::ExtractedPicture;
using extraction::RecoveryStage;

// Collects the pictures of every pass as "page<N>:WxH" and "image<N>:WxH".
class PictureLog : public PictureObserver {
public:
    bool pictureReady(const ExtractedPicture &picture) override {
        const bool page = picture.kind == ExtractedPicture::Kind::Page;
        (page ? pages : images)
            .push_back(std::to_string(picture.pixmap.w) + "x" + std::to_string(picture.pixmap.h) +
                       (picture.partial ? " partial" : ""));
        if (!page) {
            const imaging::PixmapView &pix = picture.pixmap;
            const std::int64_t stride = pix.stride ? pix.stride : std::int64_t{pix.w} * pix.n;
            std::string column; // the first component of the first pixel of every row
            for (int y = 0; y < pix.h; ++y)
                column += static_cast<char>(pix.samples[y * stride]);
            firstColumns.push_back(column);
        }
        return true;
    }
    std::vector<std::string> pages;
    std::vector<std::string> images;
    std::vector<std::string> firstColumns;
};

struct PipelineResult {
    int firstPass = 0;
    bool recovered = false;
    std::vector<std::string> pages;
    std::vector<std::string> images;
};

class RecoveryOfDamagedFilesTest : public ::testing::Test {
protected:
    static RecoveryStage::Pass passInto(PictureLog &log) {
        return [&log](const fs::path &file, const extraction::PassOptions &options) {
            extraction::ExtractionPass pass(log, options);
            pass.extract_document(file, {});
            RecoveryStage::PassReport report(pass.picturesMade());
            report.images = pass.imagesMade();
            report.partialPictures = pass.partialImages();
            return report;
        };
    }

    // The per-file pipeline: a pass over the file, and the recovery stage when it gave nothing.
    PipelineResult pipeline(const std::string &bytes) {
        const fs::path pdf = dir / "damaged.pdf";
        writeFile(pdf, bytes);
        PictureLog log;
        PipelineResult result;
        result.firstPass = passInto(log)(pdf, {}).pictures;
        if (result.firstPass == 0) {
            result.recovered = true;
            RecoveryStage::run(pdf, working.path(), log, passInto(log), log.control);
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

// Image objects that the recovery lost before, one fixture per cause; the page tree is gone in
// each, so the library's own pass over the file gives nothing.
TEST_F(RecoveryOfDamagedFilesTest, ImagesTheRebuildsCannotHoldComeFromTheLibrarysRepair) {
    const auto generationOne = [] {
        // The raw scan knows object headers of generation 0 only.
        PdfBuilder pdf;
        pdf.damageXref(PdfBuilder::XrefDamage::NoXref);
        pdf.omitPageTree();
        pdf.addRgbImage(3, 2, PdfBuilder::gradient(3, 2, 3));
        pdf.addGrayImage(5, 4, PdfBuilder::gradient(5, 4, 1));
        std::string bytes = pdf.build();
        bytes = replaced(bytes, "\n3 0 obj", "\n3 1 obj");
        return replaced(bytes, "\n4 0 obj", "\n4 1 obj");
    };
    const auto cutInTheStream = [] {
        // The second image's data ends after two of its four rows: no "endobj" follows.
        PdfBuilder pdf;
        pdf.omitPageTree();
        pdf.addRgbImage(3, 2, PdfBuilder::gradient(3, 2, 3));
        PdfBuilder::ImageParams gray;
        gray.width = 5;
        gray.height = 4;
        gray.colorSpace = "/DeviceGray";
        gray.filter = PdfBuilder::ImageParams::Filter::None;
        gray.samples = std::string(10, '\x40') + std::string(10, '\x80');
        pdf.addImage(gray);
        const std::string bytes = pdf.build();
        return bytes.substr(0, bytes.find("stream", bytes.find("\n4 0 obj")) + 7 + 10);
    };
    const struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> images;
    } cases[] = {
        {"objects of generation 1", generationOne(), kBothImages},
        {"stream cut short by the end of the file", cutInTheStream(), {"3x2", "5x4 partial"}},
    };
    for (const auto &c : cases) {
        const PipelineResult result = pipeline(c.bytes);
        EXPECT_TRUE(result.recovered) << c.name;
        EXPECT_EQ(result.images, c.images) << c.name;
        EXPECT_TRUE(fs::is_empty(working.path())) << c.name;
    }
}

TEST_F(RecoveryOfDamagedFilesTest, PartialImageKeepsTheRowsThatSurvivedWhiteBelow) {
    const std::string samples = "\x10\x10\x20\x20\x30\x30\x40\x40\x50\x50\x60\x60";
    const auto document = [&](const std::string &data) {
        PdfBuilder pdf;
        const int image = pdf.addStream("/Type /XObject /Subtype /Image /Width 2 /Height 6 "
                                        "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                        "/Filter /FlateDecode",
                                        data);
        pdf.addPage(PdfBuilder::drawImage("Im", 0, 0, 10, 10), {.xobjects = {{"Im", image}}});
        return pdf.build();
    };
    // The page comes after the image: a cut inside the compressed data leaves neither the end
    // of the image nor any page. Flate gives what it could inflate before the cut.
    const std::string whole = document(PdfBuilder::deflate(samples));
    const std::size_t data = whole.find("stream", whole.find("\n3 0 obj")) + 7;
    const struct {
        const char *name;
        std::string bytes;
        std::size_t rows; // rows of the source that come out; 0: at least one
    } cases[] = {
        {"cut inside the compressed data", whole.substr(0, data + 9), 0},
        // A whole file whose image data breaks off after three rows, as a flipped byte leaves
        // it: the library's own filter gives none of them.
        {"data breaking off in a complete object",
         document(PdfBuilder::deflateBreakingOff(samples.substr(0, 6))), 3},
    };
    for (const auto &c : cases) {
        writeFile(dir / "damaged.pdf", c.bytes);
        PictureLog log;
        const int pictures = passInto(log)(dir / "damaged.pdf", {}).pictures;
        if (pictures == 0)
            RecoveryStage::run(dir / "damaged.pdf", working.path(), log, passInto(log),
                               log.control);
        ASSERT_EQ(log.images, std::vector<std::string>{"2x6 partial"}) << c.name;
        const std::string column = log.firstColumns[0];
        // Every row that came out is the source's own; the rest is white, none black.
        const std::size_t survived = column.find('\xFF');
        ASSERT_NE(survived, std::string::npos) << c.name;
        if (c.rows != 0) {
            EXPECT_EQ(survived, c.rows) << c.name;
        }
        EXPECT_EQ(column.substr(0, survived), std::string("\x10\x20\x30\x40\x50\x60", survived))
            << c.name;
        EXPECT_EQ(column.substr(survived), std::string(6 - survived, '\xFF')) << c.name;
    }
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

// A garbled object ahead of the images: the library reading the file, or a rebuilt copy of it,
// parses on from it into the images, or gives up on the whole file. The rebuilds leave it out.
TEST_F(RecoveryOfDamagedFilesTest, GarbledObjectIsLeftOutOfTheRebuilds) {
    const auto withGarbledObject = [](const std::string &garbled, const std::string &generation) {
        PdfBuilder pdf;
        pdf.addObject(garbled);
        const int small = pdf.addRgbImage(3, 2, PdfBuilder::gradient(3, 2, 3));
        const int large = pdf.addGrayImage(5, 4, PdfBuilder::gradient(5, 4, 1));
        pdf.addPage(PdfBuilder::drawImage("Im1", 10, 10, 50, 50), {.xobjects = {{"Im1", small}}});
        pdf.addPage(PdfBuilder::drawImage("Im1", 10, 10, 50, 50), {.xobjects = {{"Im1", large}}});
        std::string bytes = garbledPageTreeNode(pdf.build());
        // Images written again by an update: the same numbers under a new generation.
        for (const int image : {small, large})
            bytes = replaced(bytes, "\n" + std::to_string(image) + " 0 obj",
                             "\n" + std::to_string(image) + " " + generation + " obj");
        return bytes;
    };
    const struct {
        const char *name;
        std::string garbled;
        std::string generation;
    } cases[] = {
        {"array left open", "<< /A << /B [ 1 2 ", "0"},
        {"string left open", "<< /A (unclosed \\ string /B 1 >>", "0"},
        {"comment swallows the close", "<< /A 1 % >>", "0"},
        {"array left open, images of generation 1", "<< /A << /B [ 1 2 ", "1"},
        {"string left open, images of generation 17", "<< /A (unclosed \\ string /B 1 >>", "17"},
    };
    for (const auto &c : cases) {
        PipelineResult result = pipeline(withGarbledObject(c.garbled, c.generation));
        EXPECT_TRUE(result.recovered) << c.name;
        // The library may find one image in the file itself, the rebuild the other.
        std::sort(result.images.begin(), result.images.end());
        EXPECT_EQ(result.images, kBothImages) << c.name;
    }
}

TEST_F(RecoveryOfDamagedFilesTest, RecoveryAloneBringsTheImagesBackFromEveryDamage) {
    for (const Damage &damage : damages()) {
        writeFile(dir / "damaged.pdf", damage.bytes);
        PictureLog log;
        EXPECT_GT(RecoveryStage::run(dir / "damaged.pdf", working.path(), log, passInto(log),
                                     log.control),
                  0)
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

TEST_F(RecoveryOfDamagedFilesTest, EncryptedFileIsRebuiltWithItsOwnKeys) {
    // The trailer's entries stand in a cross-reference stream's dictionary, which the raw scan
    // does not take for a trailer: the rebuilds append a trailer of their own, which must name
    // the source's encryption dictionary and identifier (the keys derive from both), and every
    // copied object keeps its number (each object's key derives from it).
    PdfBuilder pdf;
    const int small = pdf.addRgbImage(3, 2, PdfBuilder::gradient(3, 2, 3));
    const int large = pdf.addGrayImage(5, 4, PdfBuilder::gradient(5, 4, 1));
    pdf.addPage(PdfBuilder::drawImage("Im1", 10, 10, 50, 50), {.xobjects = {{"Im1", small}}});
    pdf.addPage(PdfBuilder::drawImage("Im1", 10, 10, 50, 50), {.xobjects = {{"Im1", large}}});
    pdf.encrypt("");
    std::string bytes =
        replaced(pdf.build(), "trailer\n<< /Size", "99 0 obj\n<< /Type /XRef /Size");
    bytes = replaced(bytes, ">>\nstartxref", ">>\nendobj\nstartxref");
    writeFile(dir / "damaged.pdf", garbledPageTreeNode(bytes));
    recovery::CTolvenAdvanceModeRecCls recovery;
    ASSERT_EQ(recovery.scan_raw_file(dir / "damaged.pdf"), 1);
    ASSERT_TRUE(recovery.rebuild_from_page_objects(dir / "first.pdf"));
    ASSERT_EQ(recovery.rebuild_without_page_objects(dir / "second.pdf"), 1);
    // The appended trailer closes both rebuilt files.
    const std::size_t id = bytes.find("/ID [");
    const std::string sourceId = bytes.substr(id + 4, bytes.find(']', id) - id - 3);
    for (const char *rebuilt : {"first.pdf", "second.pdf"}) {
        const std::string text = readFile(dir / rebuilt);
        const std::string trailer = text.substr(text.rfind("trailer"));
        EXPECT_NE(trailer.find("/ID" + sourceId + "/Encrypt 9 0 R"), std::string::npos)
            << rebuilt << ": " << trailer;
    }
    EXPECT_EQ(imagesOf(dir / "second.pdf"), kBothImages);
}

// The trailer that named the encryption dictionary is gone; the dictionary itself survives
// in the bytes. At revision 6 the key comes from the password and that dictionary alone; at
// revision 4 it also needs the file's identifier, which went with the trailer, so the file is
// left as it was rather than made to ask for a password that cannot open it.
TEST_F(RecoveryOfDamagedFilesTest, EncryptionDictionaryLeftWithoutItsTrailerIsFound) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed (scripts/install-deps.sh)";
    writeFile(dir / "plain.pdf", twoImageDocument());
    const auto beforeLastXref = [](const std::string &bytes) {
        return bytes.substr(0, bytes.rfind("\nxref") + 1);
    };
    // The last trailer keeps its /ID, not what follows it (the /Encrypt reference included).
    const auto insideLastTrailer = [](const std::string &bytes) {
        return bytes.substr(0, bytes.find(']', bytes.rfind("/ID")) + 1);
    };
    // A linearized file's first trailer, near its start, with a digit of its /ID changed.
    const auto firstIdDamaged = [&](const std::string &bytes) {
        std::string damaged = insideLastTrailer(bytes);
        const std::size_t digit = damaged.find("/ID") + 6;
        damaged[digit] = damaged[digit] == '0' ? '1' : '0';
        return damaged;
    };
    const struct {
        const char *name;
        const char *options; // qpdf's
        std::function<std::string(const std::string &)> damage;
        std::vector<std::string> images;
    } cases[] = {
        {"AES-256, revision 6", "--encrypt '' owner 256 --", beforeLastXref, kBothImages},
        // Nothing else in the file holds the identifier the key needs.
        {"AES-128, revision 4", "--encrypt '' owner 128 --", beforeLastXref, {}},
        {"AES-128, revision 4, cut inside the trailer", "--encrypt '' owner 128 --",
         insideLastTrailer, kBothImages},
        // The identifier sits in the dictionary of a cross-reference stream cut in its data.
        {"AES-128, revision 4, object streams, cut inside the cross-reference stream",
         "--object-streams=generate --encrypt '' owner 128 --",
         [](const std::string &bytes) {
             return bytes.substr(0, bytes.find("stream", bytes.rfind("/XRef")) + 10);
         },
         kBothImages},
        {"RC4-128, revision 3, linearized", "--linearize --encrypt '' owner 128 --use-aes=n --",
         beforeLastXref, kBothImages},
        {"RC4-128, revision 3, linearized, first identifier damaged",
         "--linearize --encrypt '' owner 128 --use-aes=n --", firstIdDamaged, kBothImages},
    };
    for (const auto &c : cases) {
        const fs::path encrypted = dir / "encrypted.pdf";
        const std::string command = std::string("qpdf --allow-weak-crypto ") + c.options + " '" +
                                    (dir / "plain.pdf").string() + "' '" + encrypted.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        writeFile(dir / "damaged.pdf", c.damage(readFile(encrypted)));
        PictureLog log;
        RecoveryStage::run(dir / "damaged.pdf", working.path(), log, passInto(log), log.control);
        std::sort(log.images.begin(), log.images.end());
        EXPECT_EQ(log.images, c.images) << c.name;
    }
}

// A linearized file has a trailer near its start, its "%%EOF" line ending in a lone LF and the
// next object's header on the line after (qpdf puts the catalog and the encryption dictionary
// there). The trailer's span took the first digit of that header as well, so a rebuild that
// dropped the catalog wrote the encryption dictionary under another number ("888 0 obj" for
// 88): the rebuilt file no longer decrypted, and every image in it was noise.
TEST_F(RecoveryOfDamagedFilesTest, ObjectsBehindALinearizedFilesFirstTrailerKeepTheirNumbers) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed (scripts/install-deps.sh)";
    writeFile(dir / "plain.pdf", twoImageDocument());
    for (const char *bits : {"256", "128"}) {
        SCOPED_TRACE(std::string("AES-") + bits);
        const fs::path encrypted = dir / "encrypted.pdf";
        const std::string command =
            std::string("qpdf --linearize --allow-weak-crypto --encrypt '' owner ") + bits +
            " -- '" + (dir / "plain.pdf").string() + "' '" + encrypted.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string bytes = readFile(encrypted);
        ASSERT_NE(bytes.find("%%EOF\n"), std::string::npos);
        recovery::CTolvenAdvanceModeRecCls recovery;
        ASSERT_EQ(recovery.scan_raw_file(encrypted), 1);
        ASSERT_EQ(recovery.rebuild_without_page_objects(dir / "second.pdf"), 1);
        const std::string rebuilt = readFile(dir / "second.pdf");
        const std::size_t eof = bytes.find("%%EOF\n") + 6;
        const std::string header = bytes.substr(eof, bytes.find(" obj", eof) - eof);
        EXPECT_EQ(rebuilt.find(header.substr(0, 1) + header + " obj"), std::string::npos) << header;
        // qpdf numbers the objects its own way: the images come in another order.
        std::vector<std::string> images = imagesOf(dir / "second.pdf");
        std::sort(images.begin(), images.end());
        EXPECT_EQ(images, kBothImages);
    }
}

// An object stream holding objects (number, text), plain or deflated.
std::string objectStreamEntries(const std::vector<std::pair<int, std::string>> &objects,
                                std::string &data) {
    std::string index;
    std::string bodies;
    for (const auto &[number, body] : objects) {
        index += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    data = index + bodies;
    return "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
           std::to_string(index.size());
}

int addObjectStream(PdfBuilder &pdf, const std::vector<std::pair<int, std::string>> &objects,
                    bool deflate = true) {
    std::string data;
    const std::string entries = objectStreamEntries(objects, data);
    return deflate ? pdf.addFlateStream(entries, data) : pdf.addStream(entries, data);
}

TEST_F(RecoveryOfDamagedFilesTest, ObjectsInsideObjectStreamsReachTheRebuilds) {
    const auto grayImage = [](PdfBuilder &pdf, int w, int h, const std::string &colorSpace) {
        PdfBuilder::ImageParams spec;
        spec.width = w;
        spec.height = h;
        spec.colorSpace = colorSpace;
        spec.samples = PdfBuilder::gradient(w, h, 1);
        return pdf.addImage(spec);
    };
    const auto plainStreamWithAPage = [&] {
        // Uncompressed, the stream shows the page's "/Type/Page": copied whole, it was taken
        // for a page and left out, and the colour space with it.
        PdfBuilder pdf;
        const int image = grayImage(pdf, 5, 4, "40 0 R");
        addObjectStream(pdf,
                        {{40, "/DeviceGray"},
                         {41, "<< /Type/Page /Parent 2 0 R /MediaBox [0 0 20 20] /Resources << "
                              "/XObject << /Im1 " +
                                  std::to_string(image) + " 0 R >> >> >>"}},
                        false);
        // The catalog names a page tree that is not there.
        return replaced(pdf.build(), "/Pages 2 0 R", "/Pages 99 0 R");
    };
    const auto streamWithoutEndobj = [&] {
        // Its "endobj" damaged, the raw scan pairs no span for the stream.
        PdfBuilder pdf;
        grayImage(pdf, 5, 4, "40 0 R");
        const int stream = addObjectStream(pdf, {{40, "/DeviceGray"}});
        std::string bytes = garbledPageTreeNode(pdf.build());
        const std::size_t end =
            bytes.find("endobj", bytes.find("\n" + std::to_string(stream) + " 0 obj"));
        bytes[end + 4] = '\x01';
        return bytes;
    };
    const auto twoStreamsAndAnObject = [&] {
        // Object 40 in two streams: the later one is the newer. Object 7 is written out in the
        // bytes and also in a stream: the one in the bytes stands.
        PdfBuilder pdf;
        grayImage(pdf, 5, 4, "40 0 R");
        grayImage(pdf, 3, 2, "7 0 R");
        addObjectStream(pdf, {{40, "/DeviceRGB"}, {7, "/DeviceRGB"}});
        addObjectStream(pdf, {{40, "/DeviceGray"}});
        pdf.addObject("/DeviceGray"); // 7
        return garbledPageTreeNode(pdf.build());
    };
    const struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> firstPages;
        std::vector<std::string> secondImages;
    } cases[] = {
        {"plain stream holding a page", plainStreamWithAPage(), {"20x20"}, {"5x4"}},
        {"stream without endobj", streamWithoutEndobj(), {}, {"5x4"}},
        {"object in two streams and in the bytes", twoStreamsAndAnObject(), {}, {"5x4", "3x2"}},
    };
    for (const auto &c : cases) {
        writeFile(dir / "damaged.pdf", c.bytes);
        recovery::CTolvenAdvanceModeRecCls recovery;
        ASSERT_EQ(recovery.scan_raw_file(dir / "damaged.pdf"), 1) << c.name;
        ASSERT_TRUE(recovery.rebuild_from_page_objects(dir / "first.pdf")) << c.name;
        ASSERT_EQ(recovery.rebuild_without_page_objects(dir / "second.pdf"), 1) << c.name;
        PictureLog first;
        extraction::ExtractionPass(first).extract_document(dir / "first.pdf", {});
        EXPECT_EQ(first.pages, c.firstPages) << c.name;
        EXPECT_EQ(imagesOf(dir / "second.pdf"), c.secondImages) << c.name;
    }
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
