#pragma once

#include "imaging/Pixmap.h"

namespace tt::imaging {

// The rows of a picture too large to hold whole, handed out a band of rows at a time, top to
// bottom. The picture's shape (w, h, n, colour space) is told elsewhere with samples left
// empty; every band has that shape but for its height.
class BandSource {
public:
    virtual ~BandSource() = default;
    // The next band of at least one row, valid until the next call; a band of no rows when the
    // picture has none left. False when the rows could not be made: the picture is abandoned.
    virtual bool nextBand(PixmapView &band) = 0;
    // The picture's data ended before its last row: the rows it lacks are white. Known for
    // certain once the last band was handed out.
    virtual bool partial() const { return false; }
    // Every pixel of every band is opaque (alpha 255 where there is alpha), known before the
    // first band: the writer may leave the alpha out.
    virtual bool opaque() const { return false; }
    // Every sample of every band is 0 or 255, a picture of one gray component and no alpha
    // (a one-bit image), known before the first band: the writer may pack eight pixels a byte.
    virtual bool twoLevels() const { return false; }
    // The last false of nextBand came because memory was refused (the run's bound, or the
    // system's), not because the picture's data is damaged.
    virtual bool refusedMemory() const { return false; }
};

} // namespace tt::imaging
