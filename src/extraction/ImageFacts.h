#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Orientation.h"

namespace tt::extraction {

// What an image's dictionary (or an inline image's header) says about it.
struct ImageFacts {
    int width = 0;
    int height = 0;
    // The colour space family as the file names it ("DeviceRGB", "ICCBased", "Indexed", ...);
    // empty for a stencil mask.
    std::string colorSpace;
    int components = 0;
    int bitsPerComponent = 0;
    // The filter chain in order, as the file names it ("FlateDecode", "DCTDecode", ...).
    std::vector<std::string> filters;
    // Bytes of the stream as stored in the file (before any filter is undone).
    std::int64_t storedSize = 0;
    bool stencil = false;
    // Object number of the /SMask image; 0 for none.
    int softMask = 0;
    // Object number of a stencil /Mask image; 0 for none.
    int mask = 0;
    // A /Mask colour-key array.
    bool colorKeyMask = false;
};

// One image drawn on a page, in drawing order.
struct PagePlacement {
    // Object number of the image; 0 for an inline image.
    int object = 0;
    // For an inline image: its number within the page, from 1, and its header's facts.
    int inlineIndex = 0;
    ImageFacts inlineFacts;
    // The size it is drawn at on the page, in points (1/72 inch).
    double widthPoints = 0;
    double heightPoints = 0;
    // How the page shows it: turned, mirrored, as stored.
    imaging::Orientation orientation;
    // The box it covers on the page, in points with y down from the page's top.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

} // namespace tt::extraction
