/*
 * Starts from one intact page and damages its content in a chosen way. Apart from the syntax
 * errors, which are joined into the text beforehand, each variant adds an empty page through the
 * builder and then replaces its stream or dictionary, so object numbers stay consistent.
 */
#include "support/DamagedPages.h"

namespace tt::test {

namespace {

const char *const kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// Parent 2 is the number PdfBuilder reserves for its page tree.
std::string pageDict(int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
           std::to_string(contents) + " 0 R /Resources << " + kFont + " >> >>";
}

} // namespace

std::string DamagedPages::content() {
    std::string out = PdfBuilder::fillRect(1, 0, 0, 10, 10, 80, 80) +
                      PdfBuilder::showText(20, 120, 12, "Read me in full") +
                      PdfBuilder::fillRect(0, 0, 1, 100, 100, 50, 50);
    // Enough content that half of it is a real part of the page.
    for (int i = 0; i < 40; ++i)
        out += PdfBuilder::fillRect(0, 0.5, 0, 5 * i % 190, 150, 4, 4);
    return out;
}

int DamagedPages::addIntactPage(PdfBuilder &pdf) {
    return pdf.addPage(content(), {.font = true});
}

int DamagedPages::addCutPage(PdfBuilder &pdf) {
    const int page = pdf.addPage("", {.font = true});
    // build() takes /Length from the shortened data, so the file's structure stays whole and only
    // inflating runs out early.
    const std::string whole = PdfBuilder::deflate(content());
    // addPage made the content stream just before the page.
    pdf.setStream(page - 1, "/Filter /FlateDecode", whole.substr(0, whole.size() / 2));
    return page;
}

int DamagedPages::addPageWithoutContent(PdfBuilder &pdf) {
    const int page = pdf.addPage("", {.font = true});
    // The added 1000 puts the reference beyond the last object, as long as fewer than that many
    // objects follow.
    pdf.setObject(page, pageDict(page + 1000));
    return page;
}

int DamagedPages::addPageWithSyntaxErrors(PdfBuilder &pdf) {
    const std::string whole = content();
    return pdf.addPage(whole.substr(0, whole.size() / 2) + " ) ] >> } " +
                           whole.substr(whole.size() / 2),
                       {.font = true});
}

std::string DamagedPages::cutInsideLastPage(bool compressed) {
    PdfBuilder pdf;
    addIntactPage(pdf);
    const int page = pdf.addPage("", {.font = true});
    const int contents =
        compressed ? pdf.addFlateStream("", content()) : pdf.addStream("", content());
    pdf.setObject(page, pageDict(contents));
    const std::string whole = pdf.build();
    // The contents were added after the page, so the last match is their stream; 10 is the length
    // of the searched text.
    const std::size_t data = whole.rfind(">>\nstream\n") + 10;
    const std::size_t length = whole.find("\nendstream", data) - data;
    return whole.substr(0, data + length / 2);
}

} // namespace tt::test
