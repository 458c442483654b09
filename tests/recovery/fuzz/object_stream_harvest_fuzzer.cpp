// Drives the object-stream harvest on arbitrary bytes: as they come (the search for streams in
// damaged bytes, their dictionaries and coding), and as the decoded content of one well-formed
// stream, plain and deflated (the index and the cutting into objects). Checks that every
// harvested object is a non-empty text with a valid number and that no stream yields more than
// its bound.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

#include "recovery/ObjectStreamHarvest.h"

namespace {

using tt::recovery::ObjectStreamHarvest;

void check(const ObjectStreamHarvest &harvest) {
    std::size_t total = 0;
    for (const auto &[number, text] : harvest.objects()) {
        if (number <= 0 || number > ObjectStreamHarvest::kMaxObjectNumber || text.empty())
            std::abort();
        total += text.size();
    }
    if (total > ObjectStreamHarvest::kMaxTotalBytes)
        std::abort();
}

std::string deflated(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef *>(out.data()), &size,
                 reinterpret_cast<const Bytef *>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::atomic<std::int32_t> running{1};
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    check(ObjectStreamHarvest(bytes, running));

    // The first two bytes choose /N and /First; the rest is the stream's content.
    if (size < 2)
        return 0;
    const std::string content(bytes.substr(2));
    const std::string n = std::to_string(data[0] % 16);
    const std::string first = std::to_string(data[1]);
    for (const bool flate : {false, true}) {
        const std::string file = "%PDF-1.5\n7 0 obj\n<< /Type /ObjStm /N " + n + " /First " +
                                 first + (flate ? " /Filter /FlateDecode" : "") + " >>\nstream\n" +
                                 (flate ? deflated(content) : content) + "\nendstream\nendobj\n";
        check(ObjectStreamHarvest(file, running));
    }
    return 0;
}
