#include "cli/JsonLine.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tt::cli {

namespace {

// Length of the valid UTF-8 sequence at the start of text, or 0 when it is none.
std::size_t utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; quoted() calls this only while
    // bytes remain.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could start only overlong two-byte forms, and F5 upwards only values past
    // U+10FFFF, so these leads fail at once.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid; quoted() then escapes its bytes
    // one at a time.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // A continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no valid UTF-8.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

std::string JsonLine::displayText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = utf8Length(bytes);
        if (length == 0) {
            out += "\xef\xbf\xbd"; // U+FFFD, the replacement character
            bytes.remove_prefix(1);
            continue;
        }
        out.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return out;
}

bool JsonLine::isUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = utf8Length(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string JsonLine::base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(group >> 18) & 63];
        out += kBase64[(group >> 12) & 63];
        out += left > 1 ? kBase64[(group >> 6) & 63] : '=';
        out += left > 2 ? kBase64[group & 63] : '=';
    }
    return out;
}

std::optional<std::string> JsonLine::fromBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding only at the very end, and at most two.
            if (c == '=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                ++padding;
                group <<= 6;
                continue;
            }
            const int value = base64Value(c);
            if (value < 0 || padding > 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        out += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2)
            out += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1)
            out += static_cast<char>(group & 0xFF);
    }
    return out;
}

JsonLine &JsonLine::addPath(std::string_view name, std::string_view bytes) {
    add(name, bytes);
    if (!isUtf8(bytes))
        add(std::string(name) + "_b64", base64(bytes));
    return *this;
}

std::optional<std::string> JsonLine::path(const std::map<std::string, std::string> &members,
                                          const std::string &key) {
    if (const auto raw = members.find(key + "_b64"); raw != members.end())
        return fromBase64(raw->second);
    if (const auto shown = members.find(key); shown != members.end())
        return shown->second;
    return std::nullopt;
}

namespace {

// One value as JSON text. Every string is valid UTF-8 already; the handler only keeps dump()
// from ever throwing for what the text holds.
template <typename T> std::string jsonText(const T &value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

JsonLine &JsonLine::member(std::string_view key, std::string value) {
    for (auto &[name, text] : m_members) {
        if (name == key) {
            text = std::move(value);
            return *this;
        }
    }
    m_members.emplace_back(std::string(key), std::move(value));
    return *this;
}

JsonLine &JsonLine::add(std::string_view name, std::string_view value) {
    return member(name, jsonText(displayText(value)));
}

JsonLine &JsonLine::add(std::string_view name, std::int64_t value) {
    return member(name, jsonText(value));
}

JsonLine &JsonLine::add(std::string_view name, std::uint64_t value) {
    return member(name, jsonText(value));
}

JsonLine &JsonLine::add(std::string_view name, bool value) {
    return member(name, jsonText(value));
}

namespace {

template <typename T, typename Show>
std::string arrayText(const std::vector<T> &values, const Show &show) {
    std::string text = "[";
    for (const T &value : values) {
        if (text.size() > 1)
            text += ',';
        text += show(value);
    }
    return text + "]";
}

} // namespace

JsonLine &JsonLine::add(std::string_view name, const std::vector<int> &values) {
    return member(name, arrayText(values, [](int value) { return jsonText(value); }));
}

JsonLine &JsonLine::add(std::string_view name, const std::vector<std::string> &values) {
    return member(name, arrayText(values, [](const std::string &value) {
                      return jsonText(displayText(value));
                  }));
}

JsonLine &JsonLine::addNull(std::string_view name) {
    return member(name, "null");
}

std::string JsonLine::object() const {
    std::string text = "{";
    for (const auto &[name, value] : m_members) {
        if (text.size() > 1)
            text += ',';
        text += jsonText(displayText(name));
        text += ':';
        text += value;
    }
    return text + "}";
}

namespace {

// A byte of an old line's \u0080 to \u00ff, carried through the parser as U+10FF80 to
// U+10FFFF: no escape this program writes gives those, and the parser takes no string that
// is not UTF-8.
constexpr std::string_view kOldByteEscape = "\\uDBFF\\uDF";

// line with each escape \u0080 to \u00ff given as kOldByteEscape; false when it has none.
bool markOldBytes(std::string_view line, std::string &marked) {
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    bool found = false;
    std::size_t copied = 0;
    for (std::size_t at = line.find('\\'); at != std::string_view::npos && at + 1 < line.size();
         at = line.find('\\', at)) {
        if (line[at + 1] == 'u' && at + 6 <= line.size() && line[at + 2] == '0' &&
            line[at + 3] == '0' && line[at + 4] >= '8' && hex(line[at + 4]) && hex(line[at + 5])) {
            if (!found)
                marked.reserve(line.size() + 64);
            found = true;
            marked.append(line.substr(copied, at - copied));
            marked.append(kOldByteEscape);
            marked.append(line.substr(at + 4, 2));
            copied = at + 6;
        }
        at += 2; // an escape's backslash never starts another
    }
    if (found)
        marked.append(line.substr(copied));
    return found;
}

// text with each U+10FF80 to U+10FFFF (F4 8F BE|BF xx in UTF-8) back as its single byte.
std::string unmarkOldBytes(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        if (i + 3 < text.size() && byte(i) == 0xF4 && byte(i + 1) == 0x8F &&
            (byte(i + 2) == 0xBE || byte(i + 2) == 0xBF)) {
            out += static_cast<char>((byte(i + 2) == 0xBE ? 0x80 : 0xC0) | (byte(i + 3) & 0x3F));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

namespace {

// Takes the parser's events for one object whose members are scalars or flat arrays, into
// its members as text. Anything else ends the parse at once: no tree is built, and nesting
// costs nothing however deep the line would go.
class FlatObject {
public:
    using json = nlohmann::json;

    std::map<std::string, std::string> members;

    bool null() { return scalar(nullptr, "null"); }
    bool boolean(bool value) { return scalar(value, value ? "true" : "false"); }
    bool number_integer(json::number_integer_t value) {
        return scalar(value, std::to_string(value));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar(value, std::to_string(value));
    }
    bool number_float(json::number_float_t value, const std::string &written) {
        return scalar(value, written);
    }
    bool string(std::string &value) {
        if (m_depth == 2) {
            m_array.push_back(std::move(value));
            return true;
        }
        return m_depth == 1 && (members[m_key] = std::move(value), true);
    }
    bool binary(json::binary_t &) { return false; }
    bool start_object(std::size_t) { return m_depth++ == 0; }
    bool key(std::string &name) {
        m_key = std::move(name);
        return true;
    }
    bool end_object() {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) {
        m_array = json::array();
        return m_depth++ == 1;
    }
    bool end_array() {
        --m_depth;
        members[m_key] = m_array.dump(-1, ' ', false, json::error_handler_t::replace);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }

private:
    bool scalar(json value, std::string text) {
        if (m_depth == 2) {
            m_array.push_back(std::move(value));
            return true;
        }
        return m_depth == 1 && (members[m_key] = std::move(text), true);
    }

    int m_depth = 0;
    std::string m_key;
    json m_array;
};

} // namespace

std::optional<std::map<std::string, std::string>> JsonLine::parse(std::string_view line,
                                                                  std::size_t maxBytes) {
    // The library sets no limit on a document's depth or size: the line's length bounds the
    // work and the memory, and FlatObject refuses any nesting past a member's array.
    if (line.size() > maxBytes)
        return std::nullopt;
    std::string marked;
    const bool oldBytes = markOldBytes(line, marked);
    const std::string_view text = oldBytes ? std::string_view(marked) : line;
    FlatObject object;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &object))
        return std::nullopt;
    if (!oldBytes)
        return std::move(object.members);
    std::map<std::string, std::string> members;
    for (const auto &[name, value] : object.members)
        members[unmarkOldBytes(name)] = unmarkOldBytes(value);
    return members;
}

} // namespace tt::cli
