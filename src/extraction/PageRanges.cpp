/*
 * Parses a list of pages such as "2-4,7-" into ranges and tells which pages of a document they
 * cover; an end of 0 stands for an open range throughout.
 */
#include "extraction/PageRanges.h"

#include <charconv>

namespace tt::extraction {

namespace {

// Accepts the text only if all of it is a number from 1 that fits an int: "", "0", "5x" and " 5"
// fail.
bool number(const std::string &text, int &value) {
    const char *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && ptr == end && value >= 1;
}

} // namespace

std::optional<PageRanges> PageRanges::parse(const std::string &text) {
    PageRanges ranges;
    std::size_t start = 0;
    // Runs once more when start equals the size, so that "" and the end of "1," yield an empty
    // part, which number() rejects.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string part = text.substr(start, comma - start);
        Range range;
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            if (!number(part, range.first))
                return std::nullopt;
            range.last = range.first;
        } else {
            if (!number(part.substr(0, dash), range.first))
                return std::nullopt;
            const std::string last = part.substr(dash + 1);
            // "12-" leaves last at 0, the open end.
            if (!last.empty() && (!number(last, range.last) || range.last < range.first))
                return std::nullopt;
        }
        ranges.m_ranges.push_back(range);
        start = comma + 1;
    }
    return ranges;
}

bool PageRanges::contains(int page) const {
    for (const Range &r : m_ranges)
        if (page >= r.first && (r.last == 0 || page <= r.last))
            return true;
    return false;
}

// Testing page by page gives ascending order without duplicates: "4,3-5" with 4 pages gives 3, 4.
std::vector<int> PageRanges::pagesOf(int pageCount) const {
    std::vector<int> pages;
    for (int page = 1; page <= pageCount; ++page)
        if (contains(page))
            pages.push_back(page);
    return pages;
}

} // namespace tt::extraction
