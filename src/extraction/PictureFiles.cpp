// This file implements the methods of CPDFMgmtcls that write a picture to a file of its own: an
// image or a page, and the PNG and PAM writers they use.
#include "extraction/PDFMgmtcls.h"

#include <cstdio>

#include "extraction/ImageDecode.h"
#include "imaging/OutputFile.h"
#include "imaging/PamWriter.h"
#include "imaging/PngWriter.h"
#include "platform/MessageLog.h"

namespace fs = std::filesystem;

namespace tt::extraction {

using imaging::OutputFile;
using imaging::PixmapView;

bool CPDFMgmtcls::save_image(int num, const fs::path &output) {
    DecodeRequest request;
    request.number = num;
    return decodeImage(
        request,
        [&](const ExtractedPicture &picture) {
            const bool pam = picture.pixmap.n > 4;
            char line[64];
            std::snprintf(line, sizeof line, "extracting image img-%04d.%s", num,
                          pam ? "pam" : "png");
            platform::MessageLog::write(line, platform::MessageLog::Stream::Output);
            m_lastError = pam ? write_pam(picture.pixmap, output, false)
                              : write_png(picture.pixmap, output, true);
            return m_lastError == 0;
        });
}

bool CPDFMgmtcls::render_page(int page, const fs::path &output) {
    return renderPage(page, [&](const ExtractedPicture &picture) {
        m_lastError = write_png(picture.pixmap, output, true);
        return m_lastError == 0;
    });
}

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    return imaging::PngWriter::write(pixmap, output, keep_alpha);
}

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, OutputFile &file, bool keep_alpha) {
    return imaging::PngWriter::write(pixmap, file, keep_alpha);
}

std::int32_t CPDFMgmtcls::write_pam(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    return imaging::PamWriter::write(pixmap, output, keep_alpha);
}

} // namespace tt::extraction
