// Drives the whole recovery on arbitrary bytes, as the pipeline does: scan, first rebuild,
// second rebuild, and the second rebuild alone after a scan. Checks the scan against the rules
// of ReferenceScan.h and that every rebuilt file that was reported written starts with the
// rebuilt header.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "ReferenceScan.h"
#include "recovery/TolvenAdvanceModeRecCls.h"

namespace {

const std::filesystem::path &workFolder() {
    static const std::filesystem::path folder = [] {
        // Memory-backed when possible: the target rewrites five small files per input.
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tt-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Removes the work folder when the fuzzer exits.
const struct FolderCleanup {
    // Made here so that the folder's path outlives this object.
    FolderCleanup() { workFolder(); }
    ~FolderCleanup() {
        std::error_code ec;
        std::filesystem::remove_all(workFolder(), ec);
    }
} folderCleanup;

std::string readAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expectRebuiltHeader(const std::filesystem::path &path) {
    static constexpr std::string_view header = "%PDF-1.4\r\n%\xB5\xB5\xB5\xB5\r\n";
    if (readAll(path).compare(0, header.size(), header) != 0)
        std::abort();
}

// The scan's spans are those of the reference, except that objects harvested from object
// streams come on top (after the file's bytes, keyed after every marker) and an object stream
// read in full is no longer among the spans to copy.
bool sameSpansApartFromHarvest(const tt::recovery::CTolvenAdvanceModeRecCls &recovery,
                               const tt::test::ReferenceScan &expected, std::size_t size) {
    for (const auto &[number, span] : recovery.spansByNumber()) {
        const auto it = expected.spansByNumber.find(number);
        if (it == expected.spansByNumber.end()) {
            if (!recovery.harvestedNumbers().contains(number) || span.offset < size)
                return false;
        } else if (it->second != span) {
            return false;
        }
    }
    if (recovery.spansByNumber().size() !=
        expected.spansByNumber.size() + recovery.harvestedNumbers().size())
        return false;
    const auto markers = recovery.markers().size();
    for (const auto &[key, span] : recovery.spansInOrder()) {
        if (key >= markers ? span.offset < size
                           : expected.spansInOrder.find(key) == expected.spansInOrder.end() ||
                                 expected.spansInOrder.at(key) != span)
            return false;
    }
    for (const auto &[key, span] : expected.spansInOrder) {
        const std::string_view text = recovery.fileData().substr(span.offset, span.length);
        if (!recovery.spansInOrder().contains(key) &&
            text.find("/ObjStm") == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using tt::recovery::CTolvenAdvanceModeRecCls;
    const auto &folder = workFolder();
    const auto source = folder / "source.pdf";
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    {
        CTolvenAdvanceModeRecCls recovery;
        const std::int32_t scanned = recovery.scan_raw_file(source);
        const auto expected = tt::test::referenceScan(bytes);
        if (scanned != (expected.lineMarkers.empty() ? 0 : 1))
            std::abort();
        if (scanned == 1 && (recovery.markers() != expected.markers ||
                             !sameSpansApartFromHarvest(recovery, expected, size) ||
                             recovery.rootNumberText() != expected.rootNumberText))
            std::abort();
        if (scanned == 1) {
            if (!recovery.rebuild_from_page_objects(folder / "first.pdf"))
                std::abort();
            expectRebuiltHeader(folder / "first.pdf");
            // The rewrites keep every span's length, so the file data keeps its size, with
            // the harvested objects after it.
            if (recovery.fileData().size() < size ||
                (recovery.harvestedNumbers().empty() && recovery.fileData().size() != size))
                std::abort();
        }
        // Every image object found is one of the scanned spans.
        for (const std::int32_t number : recovery.imageObjectNumbers())
            if (!recovery.spansByNumber().contains(number))
                std::abort();
        if (recovery.rebuild_without_page_objects(folder / "second.pdf") != 1)
            std::abort();
        expectRebuiltHeader(folder / "second.pdf");
    }
    {
        CTolvenAdvanceModeRecCls recovery;
        recovery.scan_raw_file(source);
        if (recovery.rebuild_without_page_objects(folder / "alone.pdf") != 1)
            std::abort();
    }
    return 0;
}
