#include "recovery/ObjectStreamHarvest.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "recovery/PdfTextRules.h"

namespace tt::recovery {

namespace {

constexpr std::string_view kObjStm = "/ObjStm";
// How far before "/ObjStm" its object's header may stand, and how far after it "stream" may.
constexpr std::size_t kDictionaryReach = 4096;

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

// strchr also matches the terminating NUL, but isWhite has accepted that byte already.
bool isDelimiter(char c) {
    return isWhite(c) || std::strchr("()<>[]{}/%", c) != nullptr;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Index of key in dictionary as a whole name (not the start of a longer one), or npos.
std::size_t findKey(std::string_view dictionary, std::string_view key) {
    // Looking for "/N" in "/Names 3 /N 5", the first hit is followed by "a" and passed over, and
    // the second is returned.
    for (std::size_t at = dictionary.find(key); at != std::string_view::npos;
         at = dictionary.find(key, at + 1)) {
        const std::size_t after = at + key.size();
        if (after >= dictionary.size() || isDelimiter(dictionary[after]))
            return at;
    }
    return std::string_view::npos;
}

// The direct integer after key; -1 when the key is missing or its value is no plain number
// (an indirect reference among them: its object may be anywhere, or lost).
std::int64_t directInteger(std::string_view dictionary, std::string_view key) {
    const std::size_t at = findKey(dictionary, key);
    if (at == std::string_view::npos)
        return -1;
    std::size_t i = at + key.size();
    while (i < dictionary.size() && isWhite(dictionary[i]))
        ++i;
    const std::size_t digits = i;
    while (i < dictionary.size() && isDigit(dictionary[i]))
        ++i;
    // No digits means a name, a sign or something else that is no plain count. Nine digits at most
    // keep the value below 2^31.
    if (i == digits || i - digits > 9)
        return -1;
    const std::int64_t value = text::readNumber(dictionary.substr(digits, i - digits));
    // "N G R": a reference, not the value.
    std::size_t j = i;
    while (j < dictionary.size() && isWhite(dictionary[j]))
        ++j;
    std::size_t k = j;
    while (k < dictionary.size() && isDigit(dictionary[k]))
        ++k;
    // A second number alone proves nothing; only an R after it makes a reference. "/N 12 0 R"
    // gives -1, "/N 12 /First 80" gives 12.
    if (k > j) {
        while (k < dictionary.size() && isWhite(dictionary[k]))
            ++k;
        if (k < dictionary.size() && dictionary[k] == 'R')
            return -1;
    }
    return value;
}

// Unknown stands for whatever cannot be undone here; readStream leaves such a stream alone.
enum class Coding { Plain, Flate, Unknown };

// A /Predictor or /Crypt key anywhere in the dictionary rules the stream out, whatever its value.
// No /Filter at all means the bytes are stored as they are.
Coding codingOf(std::string_view dictionary) {
    if (findKey(dictionary, "/Predictor") != std::string_view::npos ||
        findKey(dictionary, "/Crypt") != std::string_view::npos)
        return Coding::Unknown;
    const std::size_t at = findKey(dictionary, "/Filter");
    if (at == std::string_view::npos)
        return Coding::Plain;
    std::size_t i = at + 7;
    bool array = false;
    while (i < dictionary.size() && (isWhite(dictionary[i]) || dictionary[i] == '[')) {
        array = array || dictionary[i] == '[';
        ++i;
    }
    const std::string_view value = dictionary.substr(i);
    for (const std::string_view name : {"/FlateDecode", "/Fl"}) {
        if (value.starts_with(name) &&
            (value.size() == name.size() || isDelimiter(value[name.size()]))) {
            // One filter only: a second one in an array is not undone here.
            std::size_t j = name.size();
            while (j < value.size() && isWhite(value[j]))
                ++j;
            // "[/FlateDecode]" passes, while "[/FlateDecode /LZWDecode]" does not: inflating alone
            // would leave data that is still encoded.
            if (array && j < value.size() && value[j] != ']')
                return Coding::Unknown;
            return Coding::Flate;
        }
    }
    return Coding::Unknown;
}

// Inflates data into out up to limit bytes. True when the stream came to its proper end.
bool inflateInto(std::string_view data, std::size_t limit, std::string &out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    bool finished = false;
    std::size_t remaining = data.size();
    char chunk[16384];
    while (out.size() < limit) {
        if (z.avail_in == 0) {
            // avail_in is narrower than size_t on 64-bit systems, so input is handed over in
            // pieces of at most 1 GiB. next_in needs no reset, because zlib advances it and the
            // pieces are adjacent.
            const std::size_t take = std::min<std::size_t>(remaining, 1u << 30);
            z.avail_in = static_cast<uInt>(take);
            remaining -= take;
        }
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = sizeof chunk - z.avail_out;
        // Appended before the status is looked at, so the bytes made ahead of an error are kept.
        // The min holds out to the limit.
        out.append(chunk, std::min(made, limit - out.size()));
        if (status == Z_STREAM_END) {
            finished = made <= limit;
            break;
        }
        // Input that ends too early stops here as well, once there is nothing left to feed and
        // nothing more comes out.
        if (status != Z_OK || (made == 0 && z.avail_in == 0 && remaining == 0))
            break;
    }
    inflateEnd(&z);
    return finished;
}

// Text that is all white space comes back empty, which readStream then refuses as an object.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhite(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhite(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// The object texts are copied out of the decoded streams, so objects() and streams() do not depend
// on data staying alive. running is used only during construction.
ObjectStreamHarvest::ObjectStreamHarvest(std::string_view data,
                                         const std::atomic<std::int32_t> &running)
    : m_data(data) {
    for (std::size_t at = m_data.find(kObjStm); at != std::string_view::npos;
         at = m_data.find(kObjStm, at + kObjStm.size())) {
        if (running.load(std::memory_order_relaxed) == 0 || m_inflatedTotal >= kMaxTotalBytes)
            break;
        readStream(at);
    }
}

void ObjectStreamHarvest::readStream(std::size_t keyOffset) {
    const std::size_t after = keyOffset + kObjStm.size();
    if (after < m_data.size() && !isDelimiter(m_data[after]))
        return;
    // The object's header: the nearest "obj" before the key, preceded by two numbers.
    const std::size_t from = keyOffset > kDictionaryReach ? keyOffset - kDictionaryReach : 0;
    const std::string_view before = m_data.substr(from, keyOffset - from);
    const std::size_t obj = before.rfind("obj");
    if (obj == std::string_view::npos)
        return;
    std::size_t i = obj;
    const auto skipWhiteBack = [&] {
        while (i > 0 && isWhite(before[i - 1]))
            --i;
    };
    const auto digitsBack = [&] {
        const std::size_t end = i;
        while (i > 0 && isDigit(before[i - 1]))
            --i;
        return end - i;
    };
    skipWhiteBack();
    if (i == obj || digitsBack() == 0)
        return;
    const std::size_t generationEnd = i;
    skipWhiteBack();
    if (i == generationEnd)
        return;
    const std::size_t numberEnd = i;
    const std::size_t numberDigits = digitsBack();
    if (numberDigits == 0 || numberDigits > 9 || (i > 0 && !isDelimiter(before[i - 1])))
        return;
    const std::int32_t streamNumber = text::readNumber(before.substr(i, numberEnd - i));
    const std::size_t headerOffset = from + i;

    const std::size_t dictionaryStart = from + obj + 3;
    // Looked for within reach only: a file of object headers without any "stream" must not
    // make each of them read the rest of the file.
    const std::size_t near = m_data.substr(after, kDictionaryReach + 6).find("stream");
    if (near == std::string_view::npos)
        return;
    const std::size_t stream = after + near;
    const std::string_view dictionary = m_data.substr(dictionaryStart, stream - dictionaryStart);
    if (dictionary.find("endobj") != std::string_view::npos ||
        dictionary.find("endstream") != std::string_view::npos)
        return;
    const std::int64_t count = directInteger(dictionary, "/N");
    const std::int64_t first = directInteger(dictionary, "/First");
    if (count <= 0 || count > kMaxObjectNumber || first <= 0)
        return;
    const Coding coding = codingOf(dictionary);
    if (coding == Coding::Unknown)
        return;

    std::size_t dataStart = stream + 6;
    if (m_data.substr(dataStart, 2) == "\r\n")
        dataStart += 2;
    else if (dataStart < m_data.size() && (m_data[dataStart] == '\n' || m_data[dataStart] == '\r'))
        ++dataStart;
    if (dataStart > m_data.size())
        return;
    // Streams come in file order, so the next "endstream" is found once for all the streams
    // before it: many streams without one cost one search, not one each.
    if (m_nextEndstream != std::string_view::npos && m_nextEndstream < dataStart)
        m_nextEndstream = m_data.find("endstream", dataStart);
    const std::size_t dataEnd =
        m_nextEndstream == std::string_view::npos ? m_data.size() : m_nextEndstream;
    const std::string_view raw = m_data.substr(dataStart, dataEnd - dataStart);

    const std::size_t limit = std::min(kMaxStreamBytes, kMaxTotalBytes - m_inflatedTotal);
    std::string decoded;
    bool finished = false;
    if (coding == Coding::Flate) {
        finished = inflateInto(raw, limit, decoded);
    } else {
        decoded.assign(raw.substr(0, limit));
        finished = raw.size() <= limit && dataEnd < m_data.size();
    }
    m_inflatedTotal += decoded.size();
    if (static_cast<std::uint64_t>(first) > decoded.size()) {
        m_streams.push_back({streamNumber, headerOffset, false});
        return;
    }

    // The index: count pairs of object number and offset (from /First).
    // Numbers as read (ten digits may pass 2^31), checked against the object range below.
    std::vector<std::pair<std::int64_t, std::size_t>> index;
    const std::string_view head = std::string_view(decoded).substr(0, first);
    std::size_t p = 0;
    const auto nextInteger = [&](std::int64_t &value) {
        while (p < head.size() && isWhite(head[p]))
            ++p;
        const std::size_t start = p;
        while (p < head.size() && isDigit(head[p]))
            ++p;
        if (p == start || p - start > 10)
            return false;
        value = text::readNumber(head.substr(start, p - start));
        return true;
    };
    while (static_cast<std::int64_t>(index.size()) < count) {
        std::int64_t number = 0;
        std::int64_t offset = 0;
        if (!nextInteger(number) || !nextInteger(offset))
            break;
        index.emplace_back(number, static_cast<std::size_t>(offset));
    }

    bool complete = finished && static_cast<std::int64_t>(index.size()) == count;
    const std::size_t body = static_cast<std::size_t>(first);
    for (std::size_t k = 0; k < index.size(); ++k) {
        const std::size_t start = body + index[k].second;
        const bool last = k + 1 == index.size();
        const std::size_t end = last ? decoded.size() : body + index[k + 1].second;
        // An index that runs backwards or past the data is damaged from here on; so is the last
        // object of a stream that ended before its proper end (its text may be cut).
        if (start > decoded.size() || end < start || end > decoded.size() || (last && !finished)) {
            complete = false;
            break;
        }
        const std::int64_t number = index[k].first;
        const std::string_view text = trimmed(std::string_view(decoded).substr(start, end - start));
        if (number <= 0 || number > kMaxObjectNumber || number == streamNumber || text.empty()) {
            complete = false;
            continue;
        }
        m_objects[static_cast<std::int32_t>(number)] = std::string(text);
    }
    m_streams.push_back({streamNumber, headerOffset, complete});
}

} // namespace tt::recovery
