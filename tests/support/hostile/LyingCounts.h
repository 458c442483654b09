#pragma once

#include <string>
#include <vector>

namespace tt::test::hostile {

// A PDF that lies about a count, a size or an index, with what it really holds.
struct LyingFile {
    std::string name; // the file's name without ".pdf"
    std::string lie;  // what it claims, for test messages
    std::string bytes;
    // What can be made of it: page renders, and image objects that decode. -1: the library
    // decides, and the run only has to end.
    int pages = 0;
    int images = 0;
    // The page tree's counts are not those of its pages: the file's line says so.
    bool treeDamage = false;
};

// Every lying file, family by family: the page tree's counts (/Count of the root and of inner
// nodes, cycles, a node named twice, /Kids holding no pages), the cross-reference's sizes and
// indexes (/Size, a subsection's count, an xref stream's /W, /Index and /Size, /Prev chains),
// object streams (/N, /First, offsets), stream /Length, and the sizes of images and their
// filters and colour spaces (/Width, /Height, /Columns, /Rows, /Colors, /N, an Indexed
// colour space's highest index, a sampled function's /Size). Each one is built from a small
// honest document: one page drawing one 4 x 4 RGB image, whose pixels come from a fixed seed.
std::vector<LyingFile> lyingFiles();

} // namespace tt::test::hostile
