#pragma once

#include "extraction/PDFMgmtcls.h"
#include "extraction/TileGroups.h"
#include "platform/MemoryBudget.h"

namespace tt::extraction {

// The picture of a tile group: each piece decoded in turn and copied into its place, the whole
// held within the run's memory bound. Pieces come as they are stored; the joined picture
// carries the orientation the page shows them in.
class JoinedTiles {
public:
    // Hands the joined picture (kind Tiles, numbered by its page) to sink. Fails when a piece
    // can't be decoded or does not come as its dictionary said; tooLarge when the bound can't
    // hold the whole.
    static PictureOutcome make(CPDFMgmtcls &engine, const TileGroup &group,
                               platform::MemoryBudget *memory,
                               const CPDFMgmtcls::PictureSink &sink);
};

} // namespace tt::extraction
