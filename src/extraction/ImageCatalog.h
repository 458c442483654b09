#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extraction/ImageFacts.h"

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

// Every image of a PDF, with where and how large it is drawn: the rows of the list command.
// Images are in the order the pages first draw them; those drawn on no page follow in object
// order. A mask image is listed on the pages of the images it masks.
class ImageCatalog {
public:
    struct Entry {
        // Object number; 0 for an inline image.
        int object = 0;
        // For an inline image: its number within its page, from 1.
        int inlineIndex = 0;
        ImageFacts facts;
        // What the image is to the page: "image", "stencil", "smask" (a soft mask of another
        // image) or "mask" (a stencil mask of another image).
        std::string role = "image";
        // Pages that draw it, ascending; empty when none does.
        std::vector<int> pages;
        // Pixels per inch across and down at its largest placement; 0 when never drawn.
        double xPpi = 0;
        double yPpi = 0;
        // How its largest placement shows it; unknown when never drawn.
        imaging::Orientation orientation;
        // Pages whose strips or tiles it is one of (see TileGroups), ascending.
        std::vector<int> tiles;
    };

    // Reads the file. False when it can't be opened (passwordNeeded() tells whether a
    // password is what is missing); a file whose page tree is broken gives its images on no
    // page. keepRunning is asked between pages and objects; a stop requested on stop also
    // ends a page's walk in the middle.
    bool read(const std::filesystem::path &pdf, const std::string &password = {},
              const std::function<bool()> &keepRunning = {},
              const platform::RunControl *stop = nullptr);

    const std::vector<Entry> &entries() const { return m_entries; }
    int pageCount() const { return m_pageCount; }
    // Pages whose drawing was cut short (it drew more than a page can): their images are listed
    // as far as the walk came.
    int pagesReadInPart() const { return m_pagesReadInPart; }
    bool passwordNeeded() const { return m_passwordNeeded; }

private:
    std::vector<Entry> m_entries;
    int m_pageCount = 0;
    int m_pagesReadInPart = 0;
    bool m_passwordNeeded = false;
};

} // namespace tt::extraction
