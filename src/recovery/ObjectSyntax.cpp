#include "recovery/ObjectSyntax.h"

#include <cstddef>
#include <string>

namespace tt::recovery {

namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The index of the "stream" keyword that follows a dictionary's ">>", or npos. The word
// elsewhere (inside a string, say) opens no data.
std::size_t findStreamKeyword(std::string_view text) {
    constexpr std::string_view keyword = "stream";
    for (std::size_t at = text.find(keyword); at != std::string_view::npos;
         at = text.find(keyword, at + 1)) {
        const std::size_t end = at + keyword.size();
        if (end < text.size() && !isWhite(text[end]))
            continue;
        std::size_t before = at;
        while (before > 0 && isWhite(text[before - 1]))
            --before;
        if (before >= 2 && text.substr(before - 2, 2) == ">>")
            return at;
    }
    return std::string_view::npos;
}

} // namespace

bool ObjectSyntax::parses(std::string_view spanText) {
    // The header "N G obj"; its "obj" is the first one in the span.
    const std::size_t obj = spanText.find("obj");
    if (obj == std::string_view::npos)
        return true;
    std::string_view body = spanText.substr(obj + 3);
    const std::size_t endobj = body.rfind("endobj");
    if (endobj != std::string_view::npos)
        body = body.substr(0, endobj);
    // A stream's data is binary and read by its length or up to "endstream": only its
    // dictionary is looked at.
    const std::size_t stream = findStreamKeyword(body);
    if (stream != std::string_view::npos)
        body = body.substr(0, stream);

    // Open delimiters, innermost last: 'd' a dictionary, 'a' an array.
    std::string open;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '%') {
            while (i < body.size() && body[i] != '\n' && body[i] != '\r')
                ++i;
        } else if (c == '(') {
            int depth = 1;
            for (++i; i < body.size() && depth > 0; ++i) {
                if (body[i] == '\\')
                    ++i;
                else if (body[i] == '(')
                    ++depth;
                else if (body[i] == ')')
                    --depth;
            }
            if (depth > 0)
                return false;
            --i;
        } else if (c == '<' && i + 1 < body.size() && body[i + 1] == '<') {
            open += 'd';
            ++i;
        } else if (c == '>' && i + 1 < body.size() && body[i + 1] == '>') {
            if (open.empty() || open.back() != 'd')
                return false;
            open.pop_back();
            ++i;
        } else if (c == '<') {
            for (++i; i < body.size() && body[i] != '>'; ++i) {
                if (!isHex(body[i]) && !isWhite(body[i]))
                    return false;
            }
            if (i >= body.size())
                return false;
        } else if (c == '[') {
            open += 'a';
        } else if (c == ']') {
            if (open.empty() || open.back() != 'a')
                return false;
            open.pop_back();
        } else if (c == ')' || c == '>') {
            return false;
        }
    }
    return open.empty();
}

} // namespace tt::recovery
