#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tt::cli {

// One JSON object on one line, with string, integer and boolean members only: the records of
// a batch's manifest. File names on Linux are bytes, not text: a name's valid UTF-8 is kept
// as it is and every other byte is written as \u00HH with HH at least 80, which parse() turns
// back into that single byte, so a name makes the round trip unchanged.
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
    // The object, ending with a newline.
    std::string text() const { return m_text + "}\n"; }

    // The members of a line written by text(): strings unescaped, numbers and booleans as
    // written. Nothing for a line that is no such object (one cut short by a crash).
    static std::optional<std::map<std::string, std::string>> parse(std::string_view line);

    static std::string quoted(std::string_view bytes);

private:
    void key(std::string_view name);
    std::string m_text = "{";
};

} // namespace tt::cli
