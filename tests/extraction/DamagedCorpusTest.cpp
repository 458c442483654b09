// The kinds of damage met in the field, applied with a fixed seed to a document of many
// images, each damaged file run through the whole pipeline (a pass over the file, the recovery
// stage when it gave nothing) and its images counted against those of the undamaged source.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"
#include "support/PdfBuilder.h"
#include "support/PictureObserver.h"
#include "support/TempDir.h"

namespace tt::test {
namespace {

namespace fs = std::filesystem;
using extraction::ExtractedPicture;
using extraction::RecoveryStage;

// Counts images and ignores pages. One counter serves both the direct pass and the recovery stage
// of a damaged file, so its numbers are sums over the passes run for that file. Returning true
// tells the pass that the picture was kept.
class ImageCounter : public PictureObserver {
public:
    bool pictureReady(const ExtractedPicture &picture) override {
        if (picture.kind == ExtractedPicture::Kind::Image) {
            ++images;
            partial += picture.partial ? 1 : 0;
        }
        return true;
    }
    int images = 0;
    int partial = 0;
};

// Nine images over three pages, then the page tree: JPEG, Flate RGB and Flate gray.
std::string source() {
    PdfBuilder pdf;
    std::map<std::string, int> xobjects;
    std::string content;
    for (int i = 0; i < 9; ++i) {
        // Sizes run from 20x16 (i = 0) to 44x32 (i = 8), so no two images are alike in size.
        const int w = 20 + i * 3, h = 16 + i * 2;
        int num = 0;
        if (i % 3 == 0)
            num = pdf.addJpegImage(w, h, 3, PdfBuilder::gradient(w, h, 3));
        else if (i % 3 == 1)
            num = pdf.addRgbImage(w, h, PdfBuilder::gradient(w, h, 3));
        else
            num = pdf.addGrayImage(w, h, PdfBuilder::gradient(w, h, 1));
        xobjects["Im" + std::to_string(i)] = num;
        content += PdfBuilder::drawImage("Im" + std::to_string(i), 10, 10 + i * 20, w, h);
        // A page is closed after i = 2, 5 and 8. Clearing both collections then keeps the next
        // page from naming the images of the one before.
        if (i % 3 == 2) {
            pdf.addPage(content, {.xobjects = xobjects});
            xobjects.clear();
            content.clear();
        }
    }
    return pdf.build();
}

// Offsets of the image objects' headers and of their "endstream".
struct ImageSpan {
    std::size_t start;
    std::size_t end;
};
// Finds images by plain text search, so the dictionaries must be uncompressed and spell "/Subtype
// /Image" with exactly one space. From there it looks back to the nearest " obj" and ahead to the
// nearest "endstream".
std::vector<ImageSpan> imageSpans(const std::string &pdf) {
    std::vector<ImageSpan> spans;
    for (std::size_t at = pdf.find("/Subtype /Image"); at != std::string::npos;
         at = pdf.find("/Subtype /Image", at + 1))
        spans.push_back({pdf.rfind(" obj", at), pdf.find("endstream", at)});
    return spans;
}

// Takes the text by value, so the caller's copy stays intact. Text without the searched string
// comes back unchanged.
std::string replacedOnce(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

struct Damage {
    std::string name;
    std::string bytes;
    int atLeast; // images whose objects the damage left whole
    int atMost;
};

std::vector<Damage> damages(const std::string &pdf) {
    // The draws are shared by the cases below in a fixed order: the noise for the page tree root,
    // the twenty positions, then the flip values. A draw added or moved changes the bytes of every
    // later random case.
    std::mt19937 random(20261216);
    const std::vector<ImageSpan> spans = imageSpans(pdf);
    const int all = static_cast<int>(spans.size());
    std::vector<Damage> out;
    for (const double fraction : {0.25, 0.5, 0.75, 0.9}) {
        const std::size_t cut = static_cast<std::size_t>(pdf.size() * fraction);
        int whole = 0, started = 0;
        for (const ImageSpan &span : spans) {
            // The 9 is the length of "endstream". With a span of 100 to 500 and a cut at 505, the
            // keyword is cut through: the image counts as started but not as whole, so it may come
            // back or not.
            whole += span.end + 9 <= cut ? 1 : 0;
            started += span.start < cut ? 1 : 0;
        }
        out.push_back({"cut at " + std::to_string(static_cast<int>(fraction * 100)) + " %",
                       pdf.substr(0, cut), whole, started});
    }
    // The leading newline in the search keeps it from matching the tail of "startxref". Adding 1
    // leaves that newline in place, and the trailer survives.
    const std::size_t xref = pdf.rfind("\nxref\n") + 1;
    std::string noXref = pdf;
    noXref.erase(xref, pdf.find("trailer", xref) - xref);
    out.push_back({"xref removed", noXref, all, all});
    // Adding 10 skips "startxref" and its newline, so only the digits of the offset are replaced.
    const std::size_t startxref = pdf.rfind("startxref\n") + 10;
    std::string zeroed = pdf;
    zeroed.replace(startxref, pdf.find('\n', startxref) - startxref, "0");
    out.push_back({"startxref zeroed", zeroed, all, all});
    std::string noTrailer = pdf;
    const std::size_t trailer = pdf.rfind("trailer");
    noTrailer.erase(trailer, pdf.find("startxref", trailer) - trailer);
    out.push_back({"trailer removed", noTrailer, all, all});
    // Dropping the first line moves every object forward, so all the offsets in the table are too
    // large by that line's length.
    out.push_back({"header removed", pdf.substr(pdf.find('\n') + 1), all, all});
    // Object 2 is the page tree root; its dictionary becomes noise of the same length.
    std::string garbled = pdf;
    // The 9 skips the object's header line, and the 2 below takes in the closing ">>" but not
    // "endobj". As the length stays the same, the table's offsets remain right and only the
    // dictionary is lost.
    const std::size_t root = garbled.find("\n2 0 obj\n") + 9;
    const std::size_t rootEnd = garbled.find(">>\nendobj", root) + 2;
    for (std::size_t i = root; i < rootEnd; ++i)
        garbled[i] = static_cast<char>(random() & 0xFF);
    out.push_back({"page tree root garbled", garbled, all, all});
    // The new reference is two characters longer, so whatever follows it also moves two bytes away
    // from its recorded offset.
    out.push_back({"catalog's /Pages missing", replacedOnce(pdf, "/Pages 2 0 R", "/Pages 999 0 R"),
                   all, all});
    std::string flipped = pdf;
    const std::size_t third = pdf.size() / 3;
    std::vector<std::size_t> positions;
    for (int i = 0; i < 20; ++i)
        positions.push_back(third + random() % third);
    // An image counts as untouched only if none of the positions falls from its " obj" to the
    // start of its "endstream", both ends included.
    int untouched = 0;
    for (const ImageSpan &span : spans) {
        bool hit = false;
        for (const std::size_t p : positions)
            hit = hit || (p >= span.start && p <= span.end);
        untouched += hit ? 0 : 1;
    }
    // The value lies between 1 and 255, never 0, so each flip changes its byte. A position drawn
    // twice is flipped twice.
    for (const std::size_t p : positions)
        flipped[p] = static_cast<char>(flipped[p] ^ (1 + random() % 255));
    out.push_back({"20 bytes flipped in the middle third", flipped, untouched, all});
    return out;
}

TEST(DamagedCorpusTest, EveryImageLeftWholeComesBack) {
    TempDir dir{"tt-corpus"};
    TempDir working{"tt-corpus-work"};
    const std::string pdf = source();
    {
        writeFile(dir / "source.pdf", pdf);
        ImageCounter counter;
        extraction::ExtractionPass(counter).extract_document(dir / "source.pdf", {});
        // The bounds below count image objects in the source, so first make sure that the
        // undamaged file yields all nine.
        ASSERT_EQ(counter.images, 9);
    }
    for (const Damage &damage : damages(pdf)) {
        writeFile(dir / "damaged.pdf", damage.bytes);
        ImageCounter counter;
        // Used directly and also handed to the recovery stage, which calls it with files and
        // options of its own. The result of extract_document is ignored: a file that cannot be
        // opened simply reports no pictures.
        const auto pass = [&](const fs::path &file, const extraction::PassOptions &options) {
            extraction::ExtractionPass run(counter, options);
            run.extract_document(file, {});
            RecoveryStage::PassReport report(run.picturesMade());
            report.images = run.imagesMade();
            return report;
        };
        // With pages off, the picture count is that of the images alone. One image is enough to
        // skip recovery, and the bounds then apply to what this pass found.
        if (pass(dir / "damaged.pdf", {.pages = false}).pictures == 0)
            RecoveryStage::run(dir / "damaged.pdf", working.path(), counter, pass, counter.control);
        EXPECT_GE(counter.images, damage.atLeast) << damage.name;
        EXPECT_LE(counter.images, damage.atMost) << damage.name;
        // Only an image the damage reached may be partial.
        EXPECT_LE(counter.partial, damage.atMost - damage.atLeast) << damage.name;
    }
}

} // namespace
} // namespace tt::test
