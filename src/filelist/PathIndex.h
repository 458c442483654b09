#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tt::filelist {

// The file list's paths folded for the admission rule, so that "is this path new?" costs one
// hash look-up instead of a pass over every listed item. The owner keeps it in step with the
// list: insert for every appended item, erase for every removed one, clear with the list.
class PathIndex {
public:
    bool is_new_path(std::string_view path) const;
    void insert(std::string_view path);
    void erase(std::string_view path);
    void clear() { m_counts.clear(); }
    std::size_t size() const { return m_size; }

private:
    // A count per folded path, so a list that somehow holds two equal paths stays right
    // when one of them is removed.
    std::unordered_map<std::string, int> m_counts;
    std::size_t m_size = 0;
};

} // namespace tt::filelist
