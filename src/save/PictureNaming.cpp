#include "save/PictureNaming.h"

#include <algorithm>
#include <cstdio>

namespace tt::save {

namespace {

// Room kept for "-page-" + a ten-digit number + "-inline-" + a ten-digit number + "-" + a
// six-digit suffix + ".", so that even a stem at the length limit leaves every candidate a
// legal name.
constexpr std::size_t kReservedBytes = 6 + 10 + 8 + 10 + 1 + 6 + 1;

// Cuts a UTF-8 string to at most max bytes without splitting a character.
std::string truncateUtf8(std::string text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

PictureNaming::PictureNaming(const std::filesystem::path &pdf, std::string_view extension)
    : m_extension(extension) {
    std::string stem = pdf.stem().string();
    if (stem.empty())
        stem = pdf.filename().string();
    if (stem.empty())
        stem = "pdf";
    std::size_t reserved = kReservedBytes + m_extension.size();
    m_stem = truncateUtf8(std::move(stem), kMaxNameBytes - reserved);
}

std::string PictureNaming::candidate(extraction::ExtractedPicture::Kind kind, int number,
                                     int suffix, int inlineIndex, int pageCount) const {
    char middle[64];
    const int digits = std::max(3, static_cast<int>(std::to_string(pageCount).size()));
    if (kind == extraction::ExtractedPicture::Kind::Page)
        std::snprintf(middle, sizeof middle, "-page-%0*d", digits, number);
    else if (kind == extraction::ExtractedPicture::Kind::Tiles)
        std::snprintf(middle, sizeof middle, "-page-%0*d-tiles", digits, number);
    else if (kind == extraction::ExtractedPicture::Kind::Inline)
        std::snprintf(middle, sizeof middle, "-page-%0*d-inline-%d", digits, number, inlineIndex);
    else
        std::snprintf(middle, sizeof middle, "-image-%04d", number);
    std::string name = m_stem + middle;
    if (suffix > 0)
        name += "-" + std::to_string(suffix);
    name += ".";
    name += m_extension;
    return name;
}

} // namespace tt::save
