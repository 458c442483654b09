#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tt::cli {

// One JSON object on one line, with string, integer and boolean members only: the records of
// a batch's manifest. Strings are written as valid UTF-8, a byte that is none replaced by
// U+FFFD, so that any JSON reader takes every line. File names on Linux are bytes, not text:
// addPath() writes a name as such a display string and, when the name is no valid UTF-8, its
// raw bytes in base64 beside it under the key with "_b64" added; path() reads the name back
// from either. (Lines written before that field existed give such bytes as \u0080 to
// \u00ff, which parse() still turns back into single bytes; they are written no more.)
class JsonLine {
public:
    JsonLine &add(std::string_view key, std::string_view value);
    // Without it a string literal would take the bool overload.
    JsonLine &add(std::string_view key, const char *value) {
        return add(key, std::string_view(value));
    }
    JsonLine &add(std::string_view key, std::int64_t value);
    JsonLine &add(std::string_view key, int value) { return add(key, std::int64_t{value}); }
    JsonLine &add(std::string_view key, std::uint64_t value) {
        return add(key, static_cast<std::int64_t>(value));
    }
    JsonLine &add(std::string_view key, bool value);
    // A file name: see above.
    JsonLine &addPath(std::string_view key, std::string_view bytes);
    // The object, ending with a newline.
    std::string text() const { return m_text + "}\n"; }

    // The members of a line written by text(): strings unescaped, numbers and booleans as
    // written. Nothing for a line that is no such object (one cut short by a crash).
    static std::optional<std::map<std::string, std::string>> parse(std::string_view line);

    // The file name under key that addPath() wrote (or a line without the "_b64" field):
    // nothing when there is none or its base64 is damaged.
    static std::optional<std::string> path(const std::map<std::string, std::string> &members,
                                           const std::string &key);

    static std::string quoted(std::string_view bytes);
    static bool isUtf8(std::string_view bytes);
    static std::string base64(std::string_view bytes);
    static std::optional<std::string> fromBase64(std::string_view text);

private:
    void key(std::string_view name);
    std::string m_text = "{";
};

} // namespace tt::cli
