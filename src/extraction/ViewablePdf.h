#pragma once

#include <filesystem>
#include <string>

#include "imaging/OutputFile.h"
#include "platform/Result.h"

namespace tt::extraction {

// The copies of a rebuilt PDF that the recover command keeps for the user. A rebuilt PDF opens
// only through the library's repair (no cross-reference table, a page tree made of whatever
// the raw scan found); these copies are new documents written by the library itself, so that
// any reader opens them as they are: a cross-reference table, one catalog, a page tree of
// pages that load. An encrypted source is copied decrypted, so that new pages need no keys.
class ViewablePdf {
public:
    // A document of at least one page that went to the output file.
    struct Copy {
        int pages = 0;
        bool decrypted = false; // the source was encrypted; the copy is not
        // streams whose data did not decode cleanly, written again from what came out, so that
        // readers open the copy without complaint
        int mendedStreams = 0;
    };

    // Every page of pdf that the library loads, in their order, with what they use. password
    // is tried after the empty one on an encrypted pdf. The pages are checked by running them,
    // which ends in the middle at the stop of this thread's run (a LibraryStop scope around
    // the call); the pages after a stop are left out. The error says why nothing was made (the
    // library's words where it said).
    static platform::Result<Copy> copyPages(const std::filesystem::path &pdf,
                                            imaging::OutputFile &out,
                                            const std::string &password = {});
    // Every image object of pdf that decodes, in object-number order, each on a page of its
    // own the size of the image (a point per pixel).
    static platform::Result<Copy> imagePages(const std::filesystem::path &pdf,
                                             imaging::OutputFile &out,
                                             const std::string &password = {});

    // Whether the library, repairing pdf as it opens it, finds it encrypted and the password
    // (after the empty one) does not open it. Unreadable when the library cannot open pdf at
    // all: whether it needs a password is then not known.
    enum class Lock { Open, Locked, Unreadable };
    static Lock lockOf(const std::filesystem::path &pdf, const std::string &password);
};

} // namespace tt::extraction
