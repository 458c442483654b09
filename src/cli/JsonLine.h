#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tt::cli {

// One JSON object on one line, its members in the order they were added: the records of a
// batch's manifest and the rows of list --json. Strings are written as valid UTF-8, a byte
// that is none replaced by U+FFFD, so that any JSON reader takes every line. File names on
// Linux are bytes, not text: addPath() writes a name as such a display string and, when the
// name is no valid UTF-8, its raw bytes in base64 beside it under the key with "_b64" added;
// path() reads the name back from either. (Lines written before that field existed give such
// bytes as \u0080 to \u00ff, which parse() still turns back into single bytes; they are
// written no more.)
//
// Nothing here throws for what a line holds: values are made valid UTF-8 before the library
// sees them, it writes with a handler that replaces rather than throws, and it reads with its
// exceptions off. The library writes each value on its own and the line keeps only text: its
// objects and arrays take memory to be destroyed, and a line given up for want of memory
// must be able to go without asking for more (a throw from a destructor ends the process).
class JsonLine {
public:
    JsonLine &add(std::string_view key, std::string_view value);
    // Without it a string literal would take the bool overload.
    JsonLine &add(std::string_view key, const char *value) {
        return add(key, std::string_view(value));
    }
    JsonLine &add(std::string_view key, std::int64_t value);
    JsonLine &add(std::string_view key, int value) { return add(key, std::int64_t{value}); }
    JsonLine &add(std::string_view key, std::uint64_t value);
    JsonLine &add(std::string_view key, bool value);
    JsonLine &add(std::string_view key, const std::vector<int> &values);
    JsonLine &add(std::string_view key, const std::vector<std::string> &values);
    // The member as null: a value the object does not have.
    JsonLine &addNull(std::string_view key);
    // A file name: see above.
    JsonLine &addPath(std::string_view key, std::string_view bytes);
    // The object, without and with the newline that ends a line.
    std::string object() const;
    std::string text() const { return object() + "\n"; }

    // The members of one object on a line: strings unescaped, other values as JSON text.
    // Nothing for a line that is no such object (one cut short by a crash), for one longer
    // than maxBytes, for one with a member that is an object or an array holding arrays, and
    // for one with a number past a double's range.
    static std::optional<std::map<std::string, std::string>>
    parse(std::string_view line, std::size_t maxBytes = kMaxLineBytes);

    // The file name under key that addPath() wrote (or a line without the "_b64" field):
    // nothing when there is none or its base64 is damaged.
    static std::optional<std::string> path(const std::map<std::string, std::string> &members,
                                           const std::string &key);

    // bytes as valid UTF-8, each byte that belongs to no valid sequence replaced by U+FFFD.
    static std::string displayText(std::string_view bytes);
    static bool isUtf8(std::string_view bytes);
    static std::string base64(std::string_view bytes);
    static std::optional<std::string> fromBase64(std::string_view text);

    // Longer than any line this program writes (two paths of PATH_MAX bytes, in base64 too).
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

private:
    // value: the member's value as JSON text. A key added again takes the new value in place.
    JsonLine &member(std::string_view key, std::string value);

    std::vector<std::pair<std::string, std::string>> m_members;
};

} // namespace tt::cli
