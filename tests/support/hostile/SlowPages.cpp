#include "support/hostile/SlowPages.h"

#include <fstream>
#include <random>

#include "support/PdfBuilder.h"

namespace tt::test {

namespace {

std::string repeated(const std::string &piece, int times) {
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string colour(std::mt19937 &random) {
    std::uniform_int_distribution<int> tenth(0, 10);
    return std::to_string(tenth(random) / 10.0) + " " + std::to_string(tenth(random) / 10.0) + " " +
           std::to_string(tenth(random) / 10.0) + " rg\n";
}

// 1000^3 forms of a small rectangle: the page runs 10^9 fills.
std::string nestedForms(std::mt19937 &random) {
    constexpr int kDepth = 3;
    constexpr int kFanOut = 1000;
    PdfBuilder pdf;
    int inner = pdf.addForm(colour(random) + "0 0 2 2 re f\n", {}, 2, 2);
    for (int level = 0; level < kDepth; ++level)
        inner = pdf.addForm(repeated("/Fx Do\n", kFanOut), {{"Fx", inner}}, 200, 200);
    pdf.addPage("q 1 0 0 1 10 10 cm /Fx Do Q\n", {.xobjects = {{"Fx", inner}}});
    return pdf.build();
}

// A 200 x 200 page filled with a pattern of step 0.0001: 4 * 10^12 tiles.
std::string fineTiling(std::mt19937 &random) {
    PdfBuilder pdf;
    const int pattern = pdf.addStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                      "/BBox [0 0 1 1] /XStep 0.0001 /YStep 0.0001 "
                                      "/Resources << >>",
                                      colour(random) + "0 0 0.5 0.5 re f\n");
    pdf.addPage("/Pattern cs /P1 scn 0 0 200 200 re f\n",
                {.resources = "/Pattern << /P1 " + std::to_string(pattern) + " 0 R >>"});
    return pdf.build();
}

// Font A's glyph, 150 points on the page (beyond the glyph cache), shows 1000 glyphs of font B;
// the page shows 10^6 glyphs of A: 10^9 glyph procedures.
std::string nestedType3(std::mt19937 &random) {
    constexpr int kInner = 1000;
    constexpr int kOuter = 1000000;
    PdfBuilder pdf;
    const int innerGlyph = pdf.addStream("", "1000 0 0 0 1000 1000 d1\n0 0 900 900 re f\n");
    const int innerFont =
        pdf.addObject("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                      "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 98 /LastChar 98 /Widths [1000] "
                      "/Encoding << /Type /Encoding /Differences [98 /b] >> /CharProcs << /b " +
                      std::to_string(innerGlyph) + " 0 R >> /Resources << >> >>");
    // The outer glyph's own procedure is coloured (d0): it inherits the page's colour.
    const int outerGlyph =
        pdf.addFlateStream("", "1000 0 d0\n" + colour(random) + "BT /FB 1 Tf 0 0 Td (" +
                                   repeated("b", kInner) + ") Tj ET\n");
    const int outerFont =
        pdf.addObject("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                      "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 97 /Widths [1000] "
                      "/Encoding << /Type /Encoding /Differences [97 /a] >> /CharProcs << /a " +
                      std::to_string(outerGlyph) + " 0 R >> /Resources << /Font << /FB " +
                      std::to_string(innerFont) + " 0 R >> >> >>");
    pdf.addPage("BT /FA 150 Tf 10 10 Td (" + repeated("a", kOuter) + ") Tj ET\n",
                {.resources = "/Font << /FA " + std::to_string(outerFont) + " 0 R >>"});
    return pdf.build();
}

} // namespace

std::string SlowPages::build(Family family, std::uint32_t seed) {
    std::mt19937 random(seed);
    switch (family) {
    case Family::NestedForms:
        return nestedForms(random);
    case Family::FineTiling:
        return fineTiling(random);
    case Family::NestedType3:
        return nestedType3(random);
    }
    return {};
}

void SlowPages::write(Family family, const std::filesystem::path &file, std::uint32_t seed) {
    std::ofstream(file, std::ios::binary) << build(family, seed);
}

std::string SlowPages::name(Family family) {
    switch (family) {
    case Family::NestedForms:
        return "nested-forms";
    case Family::FineTiling:
        return "fine-tiling";
    case Family::NestedType3:
        return "nested-type3";
    }
    return "unknown";
}

} // namespace tt::test
