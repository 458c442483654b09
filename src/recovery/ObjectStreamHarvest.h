#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tt::recovery {

// The objects held inside the object streams (/Type /ObjStm) of a damaged file's bytes. The
// raw scan sees such a stream as one object; what it holds (colour spaces, decode parameters,
// lengths, pages, the catalog) only a reader that inflates it sees. The harvest finds every
// object stream in the bytes, also one whose "endobj" is gone, inflates it (no filter or
// FlateDecode without predictor; an encrypted stream is left alone, it needs the keys) and
// cuts it into its objects.
//
// An object held by two streams is taken from the one that stands later in the file, as an
// incremental update would have it. Damage is data: a stream that does not inflate or whose
// index is cut gives what it holds before the damage, and only a stream read in full is
// reported complete. Memory stays bounded: each stream inflates to at most kMaxStreamBytes and
// all of them together to kMaxTotalBytes.
class ObjectStreamHarvest {
public:
    static constexpr std::size_t kMaxStreamBytes = std::size_t{32} << 20;
    static constexpr std::size_t kMaxTotalBytes = std::size_t{128} << 20;
    // Object numbers above this are no object of any real file.
    static constexpr std::int32_t kMaxObjectNumber = 8388607;

    struct Stream {
        std::int32_t number = 0;
        // Offset of its "N G obj" header in the data.
        std::size_t headerOffset = 0;
        // Every object its index names was read.
        bool complete = false;
    };

    // Reads the object streams of data, polling running between streams.
    ObjectStreamHarvest(std::string_view data, const std::atomic<std::int32_t> &running);

    // Object number to the object's text as it stands in its stream (without "obj" and
    // "endobj").
    const std::map<std::int32_t, std::string> &objects() const { return m_objects; }
    const std::vector<Stream> &streams() const { return m_streams; }

private:
    void readStream(std::size_t keyOffset);

    std::string_view m_data;
    std::map<std::int32_t, std::string> m_objects;
    std::vector<Stream> m_streams;
    std::size_t m_inflatedTotal = 0;
    // The first "endstream" at or after the last stream's data; npos when there is none.
    std::size_t m_nextEndstream = 0;
};

} // namespace tt::recovery
