#pragma once

#include <cstdint>

namespace tt::extraction {

// What became of one picture the engine was asked for (an image, a page, a page's recording),
// handed back by the call that made it.
struct PictureOutcome {
    // The picture was made and its sink kept it; for a recording, the page was recorded.
    bool ok = false;
    // No picture came, for an error: the library's, a refusal of memory (tooLarge, outOfMemory)
    // or a stop (stopped), which callers tell apart first. False when the picture was made and
    // its sink turned it down.
    bool failed = true;
    // The image's data ended before its last row (a file cut short): the rows that survived are
    // kept, the rest is white. For a page: it was drawn without what the memory bound refused.
    bool partial = false;
    // For a page: its content could not be read in full (a content stream missing or cut, a
    // syntax error, a broken resource; see PageReading). What could be read was drawn.
    bool readInPart = false;
    // Left out as needing more than the whole budget (or the library was refused memory for its
    // own size while making it), and what it needed (0: unknown).
    bool tooLarge = false;
    std::uint64_t bytesNeeded = 0;
    // Failed for want of memory at the time: the bound was taken by others, or the system had
    // none; another run may make it.
    bool outOfMemory = false;
    // Cut in the middle by the run's stop: no picture, and no fault of the page.
    bool stopped = false;

    explicit operator bool() const { return ok; }
};

} // namespace tt::extraction
