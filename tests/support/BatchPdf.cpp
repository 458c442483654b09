/*
 * Generates the pixels of three images, places them on two pages and writes the finished PDF. The
 * images are added first, because a page's resources name them by object number; seeds i, i + 1
 * and i + 2 give them different patterns.
 */
#include "support/BatchPdf.h"

#include "support/PdfBuilder.h"

namespace tt::test {

void writeBatchPdf(int i, const std::filesystem::path &file) {
    PdfBuilder pdf;
    const int photo = pdf.addJpegImage(320, 240, 3, PdfBuilder::pattern(320, 240, 3, i));
    const int rgb = pdf.addRgbImage(400, 300, PdfBuilder::pattern(400, 300, 3, i + 1));
    const int gray = pdf.addGrayImage(200, 200, PdfBuilder::pattern(200, 200, 1, i + 2));
    pdf.addPage(PdfBuilder::drawImage("Photo", 40, 440, 320, 240) +
                    PdfBuilder::drawImage("Rgb", 40, 60, 400, 300),
                {.width = 595, .height = 842, .xobjects = {{"Photo", photo}, {"Rgb", rgb}}});
    pdf.addPage(PdfBuilder::drawImage("Gray", 40, 400, 200, 200),
                {.width = 595, .height = 842, .xobjects = {{"Gray", gray}}});
    pdf.write(file);
}

} // namespace tt::test
