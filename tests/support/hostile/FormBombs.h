#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tt::test {

// One-page PDFs whose drawing asks for far more than any page: the page draws a form that
// draws the next form fanOut times, depth levels down (fanOut^depth draws of a one-pixel image
// from a few kilobytes), or one form whose long content draws the image a million times.
class FormBombs {
public:
    enum class Family {
        Deep, // depth 30, fan-out 4: 4^30 draws
        Wide, // one form, 10^6 draws by its content stream
    };

    static std::string build(Family family);
    static void write(Family family, const std::filesystem::path &file);

    static std::vector<Family> all() { return {Family::Deep, Family::Wide}; }
    // "deep", "wide"
    static std::string name(Family family);
};

} // namespace tt::test
