/*
 * Counts listed paths by their folded form, so A.pdf and a.pdf share one entry.
 */
#include "filelist/PathIndex.h"

#include "filelist/AsciiFold.h"

namespace tt::filelist {

bool PathIndex::is_new_path(std::string_view path) const {
    return m_counts.find(asciiFolded(path)) == m_counts.end();
}

void PathIndex::insert(std::string_view path) {
    ++m_counts[asciiFolded(path)];
    ++m_size;
}

void PathIndex::erase(std::string_view path) {
    const auto it = m_counts.find(asciiFolded(path));
    if (it == m_counts.end())
        return;
    // With two equal paths, the first erase leaves 1 and the path stays known.
    if (--it->second == 0)
        m_counts.erase(it);
    --m_size;
}

} // namespace tt::filelist
