#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "extraction/ExtractionPass.h"

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

class PassObserver;

// The recovery steps of a file's pipeline, run when the extraction pass over the file itself
// gave no picture. First a pass over the library's own repaired document that takes its images
// by object number, without the page tree the first pass needed (a file whose page tree is
// garbled or gone still has its images there). Then the raw scan, the rebuild from page
// objects and a pass over its PDF, then, when the file's bytes still hold image objects that
// no pass gave, or nothing was found at all, the rebuild without page objects and a pass over
// that PDF. The passes skip the image objects an earlier pass took: the rebuilt PDFs keep the
// object numbers of the source. Each rebuilt PDF lives in the working folder only until its
// pass is over. The extraction page, the save run and the command line all go through here,
// so a damaged file gives the same pictures whichever way it is opened.
class RecoveryStage {
public:
    // What a pass reports back: the pictures it kept, and of the images among them their
    // object numbers and how many were partial (their data ends early).
    struct PassReport {
        PassReport(int kept = 0) : pictures(kept) {} // NOLINT: a count alone is a report
        int pictures = 0;
        int partialPictures = 0;
        // Of its page renders, those of pages whose content could not be read in full.
        int pagesReadInPart = 0;
        std::set<int> images;
        // The library opened the document.
        bool opened = false;
    };
    // Runs one extraction pass over a PDF and reports what it kept. options.pages is false for
    // the library's repaired document (no page tree) and for the PDF of the rebuild without
    // page objects: its page tree holds no page of the source, only a placeholder kid that the
    // library would render as an empty page, which is no picture of the file.
    using Pass =
        std::function<PassReport(const std::filesystem::path &pdf, const PassOptions &options)>;

    // Which steps gave pictures, for the user to read how a file was recovered.
    struct Outcome {
        int pictures = 0;
        int partialPictures = 0;
        bool libraryRepair = false;
        bool pagesRebuild = false;
        bool objectsRebuild = false;
        // Empty when the recovery ran; otherwise a sentence saying why it could not.
        std::string failure;
    };

    // The observer's progress goes to 0..1000 for the scan, follows it and stands at 1000
    // after a successful scan; the passes then set their own ranges. Every step, the raw scan
    // included, checks the run's control first, so a Stop skips what has not begun.
    static Outcome recover(const std::filesystem::path &pdf,
                           const std::filesystem::path &workingFolder, PassObserver &observer,
                           const Pass &pass, const platform::RunControl &control);
    // The same; returns the number of pictures the recovery passes kept.
    static int run(const std::filesystem::path &pdf, const std::filesystem::path &workingFolder,
                   PassObserver &observer, const Pass &pass, const platform::RunControl &control);
};

} // namespace tt::extraction
