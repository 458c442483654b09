#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tt::extraction {

// A choice of pages as users write it: "1-5,9,12-" (numbers from 1; a range with no end runs
// to the last page).
class PageRanges {
public:
    // nullopt when text is not such a list (empty parts, zero, a range that runs backwards).
    static std::optional<PageRanges> parse(const std::string &text);

    bool contains(int page) const;
    // The chosen pages of a document of pageCount pages, in order.
    std::vector<int> pagesOf(int pageCount) const;

private:
    struct Range {
        int first = 1;
        int last = 0; // 0: to the end
    };
    std::vector<Range> m_ranges;
};

} // namespace tt::extraction
