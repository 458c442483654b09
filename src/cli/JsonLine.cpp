#include "cli/JsonLine.h"

#include <cstdint>
#include <cstdio>

namespace tt::cli {

namespace {

// Length of the valid UTF-8 sequence at the start of text, or 0 when it is none.
std::size_t utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07;
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no valid UTF-8.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string &out, unsigned value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

} // namespace

std::string JsonLine::quoted(std::string_view bytes) {
    std::string out = "\"";
    char escape[8];
    while (!bytes.empty()) {
        const unsigned char c = static_cast<unsigned char>(bytes[0]);
        const std::size_t length = utf8Length(bytes);
        if (length == 0) {
            out += "\xef\xbf\xbd"; // U+FFFD, the replacement character
            bytes.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out + "\"";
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

void JsonLine::key(std::string_view name) {
    if (m_text.size() > 1)
        m_text += ',';
    m_text += quoted(name);
    m_text += ':';
}

JsonLine &JsonLine::add(std::string_view name, std::string_view value) {
    key(name);
    m_text += quoted(value);
    return *this;
}

JsonLine &JsonLine::add(std::string_view name, std::int64_t value) {
    key(name);
    m_text += std::to_string(value);
    return *this;
}

JsonLine &JsonLine::add(std::string_view name, bool value) {
    key(name);
    m_text += value ? "true" : "false";
    return *this;
}

std::optional<std::map<std::string, std::string>> JsonLine::parse(std::string_view line) {
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
    };
    const auto string = [&](std::string &out) {
        if (at >= line.size() || line[at] != '"')
            return false;
        for (++at; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c != '\\') {
                // The plain run up to the next quote or escape goes at once.
                std::size_t stop = at;
                while (stop < line.size() && line[stop] != '"' && line[stop] != '\\')
                    ++stop;
                out.append(line.substr(at, stop - at));
                at = stop - 1;
                continue;
            }
            if (++at >= line.size())
                return false;
            switch (line[at]) {
            case '"':
            case '\\':
            case '/':
                out += line[at];
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (at + 4 >= line.size())
                    return false;
                unsigned value = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int digit = hexValue(line[at + i]);
                    if (digit < 0)
                        return false;
                    value = value * 16 + static_cast<unsigned>(digit);
                }
                at += 4;
                // \u0080 to \u00ff stand for single bytes of a name that is no UTF-8.
                if (value >= 0x80 && value <= 0xFF)
                    out += static_cast<char>(value);
                else
                    appendUtf8(out, value);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    };
    std::map<std::string, std::string> members;
    skipSpace();
    if (at >= line.size() || line[at++] != '{')
        return std::nullopt;
    skipSpace();
    if (at < line.size() && line[at] == '}')
        return members;
    while (true) {
        skipSpace();
        std::string name, value;
        if (!string(name))
            return std::nullopt;
        skipSpace();
        if (at >= line.size() || line[at++] != ':')
            return std::nullopt;
        skipSpace();
        if (at < line.size() && line[at] == '"') {
            if (!string(value))
                return std::nullopt;
        } else {
            const std::size_t start = at;
            while (at < line.size() && line[at] != ',' && line[at] != '}' && line[at] != ' ')
                ++at;
            value = std::string(line.substr(start, at - start));
            if (value.empty())
                return std::nullopt;
        }
        members[name] = value;
        skipSpace();
        if (at >= line.size())
            return std::nullopt;
        if (line[at] == '}') {
            ++at;
            skipSpace();
            if (at == line.size() || line.substr(at) == "\n")
                return std::optional(std::move(members));
            return std::nullopt;
        }
        if (line[at++] != ',')
            return std::nullopt;
    }
}

} // namespace tt::cli
