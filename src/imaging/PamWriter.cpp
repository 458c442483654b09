/*
 * Writes a raster as a PAM file: a text header, then the rows top first with the padding between
 * them left out, and the last component dropped on request. The bytes go through an OutputFile
 * made for replacing, so a regular target changes only when commit() succeeds at the end.
 */
#include "imaging/PamWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imaging/OutputFile.h"
#include "imaging/Trace.h"

namespace fs = std::filesystem;

namespace tt::imaging {

std::int32_t PamWriter::write(const PixmapView &pixmap, const fs::path &output, bool keep_alpha,
                              const TraceSource &where) {
    const int n = pixmap.n;
    // A single component is kept even without keep_alpha: n = 4 gives 3, n = 2 gives 1, n = 1
    // stays 1.
    const int dn = (!keep_alpha && n > 1) ? n - 1 : n;
    OutputFile file = OutputFile::replacing(output);
    if (!file.good()) {
        trace(where, "cannot open file '%s': %s", output.c_str(),
              std::strerror(file.status().error().code));
        return -1;
    }
    char header[512];
    int length =
        std::snprintf(header, sizeof header, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\n",
                      pixmap.w, pixmap.h, dn);
    file.write(header, static_cast<std::size_t>(length));
    if (!pixmap.colorspace.empty()) {
        length =
            std::snprintf(header, sizeof header, "# COLORSPACE %s\n", pixmap.colorspace.c_str());
        // snprintf returns the length the whole line needs, which can pass the buffer; the cap
        // keeps the write inside header.
        file.write(header, static_cast<std::size_t>(std::min<int>(length, sizeof header - 1)));
    }
    // Other combinations, such as n = 5 cut to 4, get no TUPLTYPE line.
    const char *tupleType = nullptr;
    if (dn == 1)
        tupleType = "TUPLTYPE GRAYSCALE\n";
    else if (dn == 2 && n == 2)
        tupleType = "TUPLTYPE GRAYSCALE_ALPHA\n";
    else if (dn == 3 && n == 4)
        tupleType = "TUPLTYPE RGB\n";
    else if (dn == 4 && n == 4)
        tupleType = "TUPLTYPE RGB_ALPHA\n";
    if (tupleType)
        file.write(tupleType, std::strlen(tupleType));
    file.write("ENDHDR\n", 7);

    const std::int64_t stride =
        pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(pixmap.w) * n;
    for (int y = 0; y < pixmap.h && pixmap.samples; ++y) {
        const std::uint8_t *row = pixmap.samples + static_cast<std::int64_t>(y) * stride;
        if (dn == n) {
            file.write(row, static_cast<std::size_t>(pixmap.w) * n);
            continue;
        }
        // Each step skips n bytes but writes dn, which leaves out the last component.
        for (int x = 0; x < pixmap.w; ++x)
            file.write(row + static_cast<std::size_t>(x) * n, static_cast<std::size_t>(dn));
    }
    // The writes above go unchecked because the first failure stays in the file's status, and
    // commit() returns it without renaming.
    if (!file.commit().ok()) {
        trace(where, "cannot write file '%s': %s", output.c_str(),
              std::strerror(file.status().error().code));
        return -1;
    }
    return 0;
}

} // namespace tt::imaging
