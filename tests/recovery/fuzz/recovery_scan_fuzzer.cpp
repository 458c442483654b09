// Drives the raw scan's line loop on arbitrary bytes and checks it against the byte-by-byte
// walk of ReferenceScan.h: same markers, same progress values, never a byte past the data.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ReferenceScan.h"
#include "recovery/MarkerScanner.h"
#include "recovery/ScanProgressSink.h"

namespace {

class ProgressList : public tt::recovery::ScanProgressSink {
public:
    void scanProgress(int perMille) override { values.push_back(perMille); }
    std::vector<int> values;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using tt::recovery::MarkerScanner;
    // The scanner may read its padding, and nothing beyond: the sanitizer guards the end of
    // this exact allocation.
    auto padded = std::make_unique<char[]>(size + MarkerScanner::kPadding);
    if (size > 0)
        std::memcpy(padded.get(), data, size);
    std::memset(padded.get() + size, '\n', MarkerScanner::kPadding);

    const std::atomic<std::int32_t> running{1};
    const auto expected =
        tt::test::referenceScan(std::string_view(reinterpret_cast<const char *>(data), size));
    // Both the wide (AVX2) and the baseline blocks, where the processor has the first.
    for (const bool wide : {true, false}) {
        std::vector<tt::recovery::RawMarker> markers;
        ProgressList progress;
        MarkerScanner scanner(padded.get(), size, running, &progress);
        if (scanner.run(markers, wide) != size)
            std::abort();
        if (markers != expected.lineMarkers || progress.values != expected.progress)
            std::abort();
    }
    return 0;
}
