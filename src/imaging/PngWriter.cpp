#include "imaging/PngWriter.h"

#include <cstring>

#include "imaging/PngCompressor.h"

namespace fs = std::filesystem;

namespace tt::imaging {

std::int32_t PngWriter::write(const PixmapView &pixmap, const fs::path &output, bool keep_alpha,
                              const TraceSource &where, int level) {
    OutputFile file = OutputFile::replacing(output);
    if (!file.good())
        return -1; // a file that can't be created fails without a trace line
    if (!write(pixmap, file, keep_alpha, where, level).ok() && file.good())
        return -1; // refused, already traced
    if (!file.commit().ok()) {
        trace(where, "cannot write file '%s': %s", output.c_str(),
              std::strerror(file.status().error().code));
        return -1;
    }
    return 0;
}

platform::Result<void> PngWriter::write(const PixmapView &pixmap, OutputFile &file, bool keep_alpha,
                                        const TraceSource &where, int level) {
    const auto refuse = [&where](const std::string &why) {
        trace(where, "%s", why.c_str());
        return platform::Error::refused(why);
    };
    const int n = pixmap.n;
    if (n != 1 && n != 2 && n != 4)
        return refuse("pixmap must be grayscale or rgb to write as png");
    // A PNG must have at least one pixel; an empty file would pass for a picture.
    if (pixmap.w <= 0 || pixmap.h <= 0 || !pixmap.samples)
        return refuse("cannot write an empty image as png");
    const int dn = (!keep_alpha && n > 1) ? n - 1 : n;
    const png::Header header = png::Header::ofComponents(pixmap.w, pixmap.h, dn);
    const png::Rows rows = png::subFilterRows(pixmap, dn);
    const auto traced = [&](platform::Result<void> written) {
        if (!written.ok() && written.error().kind == platform::ErrorKind::Refused)
            return platform::Result<void>(refuse(written.error().message));
        return written;
    };
    if (rows.bytes() <= PngCompressor::kWholeBytes) {
        platform::Result<void> whole = PngCompressor::writeWhole(file, header, rows, true, level);
        if (whole.ok() || whole.error().kind != platform::ErrorKind::RefusedForMemory)
            return traced(std::move(whole));
    }
    // Larger, or no memory to hold it whole: the rows are compressed a few at a time.
    return traced(PngCompressor::writeStreamed(file, header, rows));
}

} // namespace tt::imaging
