#pragma once

#include <filesystem>
#include <string>

#include "extraction/PassObserver.h"
#include "extraction/RecoveryStage.h"
#include "save/SaveJob.h"

namespace tt::platform {
class RunControl;
}

namespace tt::save {

// Where a save run gets the pictures of a PDF: the extraction pass and, for a file that gives
// nothing, the recovery stage. Both hand every picture to the observer's pictureReady and ask
// its keepRunning between steps. Called from several threads at once, one file per thread.
class PictureSource {
public:
    struct PassOutcome {
        // The document opened (possibly after the library's repair).
        bool opened = false;
        // Pages of the opened document; pages are counted even when not rendered.
        int pageCount = 0;
        // Pages that could not be rendered and images that could not be decoded.
        int pagesFailed = 0;
        int imagesFailed = 0;
        // Pages and images left out as needing more memory than the run's budget.
        int tooLarge = 0;
        // The document is encrypted and the password given (or the empty one) does not open
        // it: no damage, so no recovery either.
        bool passwordNeeded = false;
        // Why the page tree's counts are not those of its pages; empty when they are.
        std::string pageTreeDamage;
        // The pass ended for want of memory (the library's context, the document, or the
        // runtime's): the file is not damaged, and its work is cut.
        bool outOfMemory = false;
        // Pages whose walk for their images was cut short (they draw more than any page
        // does), counted where no render of theirs is.
        int pagesWalkedInPart = 0;
    };

    virtual ~PictureSource() = default;
    // Told the job once, before the run's first pass: which pages, at which resolution.
    virtual void configure(const SaveJob & /*job*/) {}
    virtual PassOutcome extractionPass(const std::filesystem::path &pdf, PictureSelection selection,
                                       extraction::PassObserver &observer) = 0;
    // The same pass over an encrypted file with the password the user gave. A source that
    // knows no passwords makes its ordinary pass.
    virtual PassOutcome extractionPassWithPassword(const std::filesystem::path &pdf,
                                                   PictureSelection selection,
                                                   extraction::PassObserver &observer,
                                                   const std::string &password) {
        (void)password;
        return extractionPass(pdf, selection, observer);
    }
    // Rebuilds the damaged file and runs passes over the rebuilt documents. The raw scan
    // reports through the observer's progress, as range 0..1000 and positions in per mille;
    // the scan and the rebuilds stop when a stop is requested on control. Tells which
    // recovery steps gave pictures, or why the recovery could not run.
    virtual extraction::RecoveryStage::Outcome
    recoveryStage(const std::filesystem::path &pdf, PictureSelection selection,
                  extraction::PassObserver &observer, const platform::RunControl &control) = 0;
};

} // namespace tt::save
