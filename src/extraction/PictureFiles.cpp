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

namespace {

// The writers' trace lines name the operation of this class that called them.
constexpr imaging::TraceSource kWritePng{"PDFMgmtcls", "CPDFMgmtcls::write_png"};
constexpr imaging::TraceSource kWritePam{"PDFMgmtcls", "CPDFMgmtcls::write_pam"};

} // namespace

bool CPDFMgmtcls::save_image(int num, const fs::path &output) {
    return write_image_file(num, output).ok;
}

bool CPDFMgmtcls::render_page(int page, const fs::path &output) {
    return write_page_file(page, output).ok;
}

PictureOutcome CPDFMgmtcls::write_image_file(int num, const fs::path &output) {
    std::int32_t written = -1;
    // The file keeps the scratch file's format: no gray kept as gray, no forms beside the pixels.
    DecodeRequest request;
    request.number = num;
    PictureOutcome outcome = decodeImage(request, [&](const ExtractedPicture &picture) {
        const bool pam = picture.pixmap.n > 4;
        char line[64];
        std::snprintf(line, sizeof line, "extracting image img-%04d.%s", num, pam ? "pam" : "png");
        platform::MessageLog::write(line, platform::MessageLog::Stream::Output);
        written = pam ? write_pam(picture.pixmap, output, false)
                      : write_png(picture.pixmap, output, true);
        return written == 0;
    });
    return fileWritten(outcome, written);
}

PictureOutcome CPDFMgmtcls::write_page_file(int page, const fs::path &output) {
    std::int32_t written = -1;
    PictureOutcome outcome = renderPage(page, [&](const ExtractedPicture &picture) {
        written = write_png(picture.pixmap, output, true);
        return written == 0;
    });
    return fileWritten(outcome, written);
}

// A picture made and refused by its writer is a failure of the operation, as one the library
// could not make.
PictureOutcome CPDFMgmtcls::fileWritten(PictureOutcome outcome, std::int32_t written) {
    if (!outcome.failed)
        outcome.failed = written != 0;
    m_lastError = outcome.failed ? (written != 0 ? written : -1) : 0;
    return outcome;
}

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    // The file lives for as long as the thumbnail takes to read it. Compressing a page render
    // took three quarters of its whole cost, at any level, and inflating it again was the
    // largest part of its thumbnail; stored, both are a copy. A large image still goes
    // compressed, so that the file and the bytes waiting for their thumbnail stay small.
    const std::int64_t samples = std::int64_t{pixmap.w} * pixmap.h * pixmap.n;
    const bool stored = pixmap.w > 0 && pixmap.h > 0 && samples <= kStoredBytes;
    return imaging::PngWriter::write(pixmap, output, keep_alpha, kWritePng,
                                     stored ? 0 : imaging::PngCompressor::kLevel);
}

std::int32_t CPDFMgmtcls::write_png(const PixmapView &pixmap, OutputFile &file, bool keep_alpha) {
    return imaging::PngWriter::write(pixmap, file, keep_alpha, kWritePng).ok() ? 0 : -1;
}

std::int32_t CPDFMgmtcls::write_pam(const PixmapView &pixmap, const fs::path &output,
                                    bool keep_alpha) {
    return imaging::PamWriter::write(pixmap, output, keep_alpha, kWritePam);
}

} // namespace tt::extraction
