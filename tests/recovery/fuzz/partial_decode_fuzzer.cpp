// Drives the engine's decoding of an image whose stream the end of the file cuts short, as the
// recovery meets it in a truncated file: the input is the image's size, filter and stream data,
// put into a small PDF, most often without "endstream". Checks that every picture keeps the
// image's size, that a partial one is never passed through as JPEG, and that whole unfiltered
// data is never called partial.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "extraction/PDFMgmtcls.h"
#include "platform/MessageLog.h"

namespace {

const std::filesystem::path &workFile() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tt-fuzz-decode-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern) / "cut.pdf";
    }();
    return file;
}

const struct FolderCleanup {
    FolderCleanup() { workFile(); }
    ~FolderCleanup() {
        std::error_code ec;
        std::filesystem::remove_all(workFile().parent_path(), ec);
    }
} folderCleanup;

// The library's complaints about each input are expected, and at the fuzzer's pace they
// would fill the log with a million lines.
struct Silence final : tt::platform::MessageLog {
    void add(std::string_view) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3)
        return 0;
    static const char *const filters[] = {"",
                                          "/Filter/FlateDecode",
                                          "/Filter/DCTDecode",
                                          "/Filter/ASCIIHexDecode",
                                          "/Filter/LZWDecode",
                                          "/Filter/RunLengthDecode"};
    static const char *const spaces[] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK"};
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    const char *filter = filters[data[2] % 6];
    const char *space = spaces[(data[2] / 6) % 3];
    const bool closed = (data[2] & 0x80) != 0;
    std::string pdf = "%PDF-1.4\n1 0 obj\n<</Type/Catalog>>\nendobj\n2 0 obj\n<</Subtype/Image"
                      "/Width " +
                      std::to_string(width) + "/Height " + std::to_string(height) + "/ColorSpace" +
                      space + "/BitsPerComponent 8" + filter + "/Length " +
                      std::to_string(size - 3) + ">>\nstream\n";
    pdf.append(reinterpret_cast<const char *>(data + 3), size - 3);
    if (closed)
        pdf += "\nendstream\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n";
    {
        std::ofstream out(workFile(), std::ios::binary | std::ios::trunc);
        out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    }

    // Everything the library holds for an input is charged to a bound, as in a run: a decode
    // that asks for more is refused, never grown until the fuzzer runs out of memory.
    Silence silence;
    const tt::platform::MessageLog::Scope quiet(silence);
    tt::platform::MemoryBudget budget(std::uint64_t{256} << 20);
    tt::extraction::CPDFMgmtcls engine;
    engine.set_memory_budget(&budget);
    if (!engine.open_document_objects(workFile()))
        return 0;
    // The data may hold whole objects of its own (the seeds include entire PDFs), which the
    // library's repair takes as objects of the file: only the image written above, object 2,
    // has a known size, and only while the data does not define an object 2 again.
    const std::string_view body(reinterpret_cast<const char *>(data + 3), size - 3);
    if (body.find("2 0 obj") != std::string_view::npos)
        return 0;
    const int count = engine.object_count();
    for (int num = 0; num < count; ++num) {
        if (num != 2 || !engine.is_image_object(num))
            continue;
        const tt::extraction::PictureOutcome outcome =
            engine.image_picture(num, [&](const tt::extraction::ExtractedPicture &picture) {
                const tt::imaging::PixmapView &pix = picture.pixmap;
                if (pix.w != width || pix.h != height || !pix.samples)
                    std::abort();
                // A cut JPEG is never passed through as a file.
                if (picture.partial && !picture.originalJpeg.empty())
                    std::abort();
                // Every sample is readable (the sanitizer checks the rows it walks).
                const std::int64_t stride = pix.stride ? pix.stride : std::int64_t{pix.w} * pix.n;
                unsigned sum = 0;
                for (int y = 0; y < pix.h; ++y)
                    sum += pix.samples[y * stride + (pix.w * pix.n - 1)];
                return sum != 0xFFFFFFFFu;
                return true;
            });
        if (outcome.partial && closed && filter[0] == '\0' &&
            size - 3 >= static_cast<std::size_t>(width) * height * 4)
            std::abort(); // whole unfiltered data can't be partial
    }
    return 0;
}
