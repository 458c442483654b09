#pragma once

#include <string>

#include "support/PdfBuilder.h"

namespace tt::test {

// Pages whose content a reader cannot read in full, and the intact page they are made from:
// shapes and a line of text (font /F1) that every page render shows.
struct DamagedPages {
    static std::string content();
    static int addIntactPage(PdfBuilder &pdf);
    // The content stream compressed and cut at half of its data: the library reads what
    // inflates and warns that the data ended early.
    static int addCutPage(PdfBuilder &pdf);
    // /Contents names an object the file does not hold.
    static int addPageWithoutContent(PdfBuilder &pdf);
    // Bytes between two operators that no reader can parse.
    static int addPageWithSyntaxErrors(PdfBuilder &pdf);
    // A whole file of an intact first page and a second page whose content is the last object,
    // cut by the end of the file in the middle of that content (compressed or not), with
    // neither cross-reference table nor trailer left: the file as an interrupted download or
    // copy leaves it.
    static std::string cutInsideLastPage(bool compressed);
};

} // namespace tt::test
