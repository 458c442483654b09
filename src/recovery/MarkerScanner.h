#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recovery/ScanRecords.h"

namespace tt::recovery {

class ScanProgressSink;

// The line loop of the raw scan. The file is cut into lines at every CR and LF byte; each line
// is searched for the first object header " G obj" (a space, the generation's digits, " obj"),
// "trailer", "endobj" and "%%EOF", which become markers.
// The scan position moves by whole lines (by one byte over a CR or LF) and progress goes out
// whenever it stops on a position that is 9999 modulo 10000.
//
// The result is exactly that of walking the data byte by byte, but the walk looks at 64
// bytes at a time and only stops at line ends and at bytes that can start one of the four
// strings, so that a large damaged file is scanned at close to memory speed.
class MarkerScanner {
public:
    // Readable bytes the caller must provide after the data: blocks of 64 bytes are loaded
    // whole, together with the six bytes after them.
    static constexpr std::size_t kPadding = 80;
    // How often the running flag is read; at memory speed this is well below a millisecond.
    static constexpr std::uint64_t kStopCheckBytes = 64 * 1024;

    MarkerScanner(const char *data, std::uint64_t length, const std::atomic<std::int32_t> &running,
                  ScanProgressSink *progress);

    // Appends the markers of every line in file order and returns the final scan position:
    // the length, or less when the running flag cleared. A line the stop cut short is
    // searched as far as it was read. wideBlocks false keeps to the baseline instructions
    // even where AVX2 is available (both give the same result; tests compare them).
    std::uint64_t run(std::vector<RawMarker> &markers, bool wideBlocks = true);

private:
    struct LineFinds {
        static constexpr std::uint64_t none = ~std::uint64_t{0};
        std::uint64_t trailer = none;
        std::uint64_t header = none;    // the space before the generation
        std::uint64_t headerEnd = none; // one past its "obj"
        std::uint64_t endobj = none;
        std::uint64_t eof = none;
    };

    // The line loop, with the candidate mask of the processor at hand.
    template <class Mask> std::uint64_t walk(std::vector<RawMarker> &markers);
    std::uint64_t walkAvx2(std::vector<RawMarker> &markers);
    void findHeader(std::uint64_t lineStart, std::uint64_t obj, LineFinds &finds) const;
    void finishLine(std::uint64_t start, std::uint64_t end, const LineFinds &finds,
                    std::vector<RawMarker> &markers) const;
    void moveTo(std::uint64_t position);

    const char *m_data;
    std::uint64_t m_length;
    const std::atomic<std::int32_t> &m_running;
    ScanProgressSink *m_progress;
    std::uint64_t m_position = 0;
};

} // namespace tt::recovery
