#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "extraction/PassObserver.h"

namespace tt::save {

// File names of saved pictures: "<stem>-page-<NNN>.<ext>" for page renders,
// "<stem>-page-<NNN>-inline-<K>.<ext>" for the inline images of a page (K from 1 within the
// page) and "<stem>-image-<NNNN>.<ext>" for images (object number, at least four digits), the
// stem being the PDF's file name without its extension. Page numbers have as many digits as
// the document's page count, at least three, so that the names sort in page order. When a name
// is taken, "<stem>-page-001-1.<ext>", "<stem>-page-001-2.<ext>", ... follow.
class PictureNaming {
public:
    PictureNaming(const std::filesystem::path &pdf, std::string_view extension);

    // The candidate with the given suffix number; 0 is the plain name.
    std::string candidate(extraction::ExtractedPicture::Kind kind, int number, int suffix,
                          int inlineIndex = 0, int pageCount = 0) const;

    const std::string &stem() const { return m_stem; }
    // The same names with another extension.
    PictureNaming withExtension(std::string_view extension) const {
        PictureNaming other = *this;
        other.m_extension = extension;
        return other;
    }

    // Longest file name most Linux file systems accept, in bytes.
    static constexpr std::size_t kMaxNameBytes = 255;

private:
    std::string m_stem;
    std::string m_extension;
};

} // namespace tt::save
