#pragma once

#include <filesystem>
#include <string>

#include "extraction/PassObserver.h"

namespace tt::extraction {

// Which pictures a pass makes.
struct PassOptions {
    bool pages = true;  // a render of every page
    bool images = true; // every image object, decoded
    // Tried after the empty password on an encrypted document; empty for none.
    std::string password;
};

// One extraction pass over one PDF file: renders its pages, then decodes its image objects
// in object-number order, and reports each picture to the observer, either as the freshly
// written scratch image file or (when the observer wants pictures) directly.
//
// A page or object that fails is skipped; only a document that can't be opened, has no
// cross-reference entry, or an unexpected error ends the pass with false. Every pass has its
// own engine and library context, so passes may run on several threads at once.
class ExtractionPass {
public:
    explicit ExtractionPass(PassObserver &observer, PassOptions options = {});

    // True when the document opened and had at least one cross-reference entry.
    bool extract_document(const std::filesystem::path &pdf,
                          const std::filesystem::path &scratchImage);

    // Of the last pass: pictures reported (scratch images ready, or pictures kept).
    int picturesMade() const { return m_picturesMade; }
    int pageCount() const { return m_pageCount; }
    int objectCount() const { return m_objectCount; }
    // The document did not open because it needs a password that was not given or is wrong.
    bool passwordNeeded() const { return m_passwordNeeded; }

private:
    bool run(const std::filesystem::path &pdf, const std::filesystem::path &scratchImage);

    PassObserver &m_observer;
    PassOptions m_options;
    int m_picturesMade = 0;
    int m_pageCount = 0;
    int m_objectCount = 0;
    bool m_passwordNeeded = false;
};

} // namespace tt::extraction
