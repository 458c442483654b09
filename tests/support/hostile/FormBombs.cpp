#include "support/hostile/FormBombs.h"

#include <fstream>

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

constexpr int kDepth = 30;
constexpr int kFanOut = 4;
constexpr int kWideDraws = 1000000;

} // namespace

std::string FormBombs::build(Family family) {
    PdfBuilder pdf;
    const int image = pdf.addGrayImage(1, 1, std::string(1, '\x80'));
    int form = 0;
    if (family == Family::Deep) {
        form = pdf.addForm("q 10 0 0 10 0 0 cm /Im Do Q\n", {{"Im", image}});
        for (int level = 1; level < kDepth; ++level)
            form = pdf.addForm(repeated("/Fx Do\n", kFanOut), {{"Fx", form}});
    } else {
        form =
            pdf.addForm("10 0 0 10 0 0 cm\n" + repeated("/Im Do\n", kWideDraws), {{"Im", image}});
    }
    pdf.addPage("/Fx Do\n", {.xobjects = {{"Fx", form}}});
    return pdf.build();
}

void FormBombs::write(Family family, const std::filesystem::path &file) {
    std::ofstream(file, std::ios::binary) << build(family);
}

std::string FormBombs::name(Family family) {
    return family == Family::Deep ? "deep" : "wide";
}

} // namespace tt::test
