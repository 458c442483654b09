#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tt::test {

// PDF pages small on disk whose drawing runs for hours in any renderer: the families a stop
// and a time limit must end in the middle of a page. Each is built from a fixed seed (which
// only varies colours and places), so every case is visible in the test that uses it.
class SlowPages {
public:
    enum class Family {
        // A form that draws a form many times, that draws a form many times, ...: fanOut^depth
        // rectangles, the operators of each form run between the page's own operators.
        NestedForms,
        // A page filled with a tiling pattern whose step is a tiny fraction of a pixel: the
        // renderer's tile loop paints billions of tiles.
        FineTiling,
        // A Type3 glyph too large for the glyph cache that shows a Type3 glyph many times, shown
        // many times on the page: each glyph run through its procedure, without the cookie.
        NestedType3,
    };

    // One PDF of the family, of one page.
    static std::string build(Family family, std::uint32_t seed = 1);
    static void write(Family family, const std::filesystem::path &file, std::uint32_t seed = 1);

    static std::vector<Family> all() {
        return {Family::NestedForms, Family::FineTiling, Family::NestedType3};
    }
    // "nested-forms", "fine-tiling", "nested-type3"
    static std::string name(Family family);
};

} // namespace tt::test
