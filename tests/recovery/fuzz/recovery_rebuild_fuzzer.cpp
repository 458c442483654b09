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
#include "platform/RunState.h"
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
    tt::platform::runState().runningFlag = 1;

    {
        CTolvenAdvanceModeRecCls recovery;
        const std::int32_t scanned = recovery.scan_raw_file(source);
        const auto expected = tt::test::referenceScan(bytes);
        if (scanned != (expected.lineMarkers.empty() ? 0 : 1))
            std::abort();
        if (scanned == 1 && (recovery.markers() != expected.markers ||
                             recovery.spansByNumber() != expected.spansByNumber ||
                             recovery.spansInOrder() != expected.spansInOrder ||
                             recovery.rootNumberText() != expected.rootNumberText))
            std::abort();
        if (scanned == 1) {
            if (!recovery.rebuild_from_page_objects(folder / "first.pdf"))
                std::abort();
            expectRebuiltHeader(folder / "first.pdf");
            // The rewrites keep every span's length, so the file data keeps its size.
            if (recovery.fileData().size() != size)
                std::abort();
        }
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
