#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "extraction/ImageColour.h"
#include "extraction/PageRanges.h"
#include "imaging/OutputFormat.h"
#include "platform/MemoryBudget.h"
#include "platform/Password.h"
#include "save/PictureRecord.h"

namespace tt::save {

// Which pictures of a PDF a save run writes.
enum class PictureSelection { Both, Pages, Images };

// What a save run is asked to do.
struct SaveJob {
    std::vector<std::filesystem::path> pdfs;
    // The folder every picture goes to; ignored when besideSource is set.
    std::filesystem::path destination;
    // Each PDF's pictures go into the folder that holds the PDF.
    bool besideSource = false;
    imaging::OutputFormat format = imaging::OutputFormat::Png;
    PictureSelection selection = PictureSelection::Both;
    // Files worked on at the same time; at least 1.
    int workers = 1;
    // Only these pages are rendered, and only the images drawn on them are saved (an image
    // drawn on no page is left out). None: all.
    std::optional<extraction::PageRanges> pages;
    // Images (inline ones too) narrower than minWidth or lower than minHeight pixels are left
    // out; page renders are kept whatever their size.
    int minWidth = 0;
    int minHeight = 0;
    // An image whose decoded pixels equal those of an image already saved in this run (of any
    // file) is not saved again.
    bool unique = false;
    // Pixels per inch of the page renders.
    double dpi = 72;
    // An image's soft mask or mask becomes its transparency (PNG: its alpha; GIF: the
    // transparent colour where alpha is below half; JPEG, BMP: laid over white), and the mask
    // is not saved on its own.
    bool alpha = false;
    // How images' samples become RGB: through their ICC profiles (an image's own, the
    // document's output intent, the system's CMYK profile), or by the PDF library's formula.
    extraction::ColourMode colour = extraction::ColourMode::Managed;
    // RGB and gray ICC-based images keep their samples as stored, with their profile embedded
    // (PNG iCCP, JPEG APP2), instead of being converted to sRGB.
    bool keepIcc = false;
    // An image is turned and mirrored as the page shows it where it is drawn largest, by the
    // quarter turns and mirrors of its placement with the page's /Rotate; other angles and
    // skews stay as stored, and so do the stored bytes a JPEG copy or the original form writes.
    bool upright = false;
    // Images that one page draws edge to edge into one rectangle (a scan in strips or tiles)
    // are saved joined, as one picture named after the page, and not one by one.
    bool joinTiles = false;
    // Asked for the password of a file that needs one, until it opens or the answer is
    // nothing (the file is then skipped, and no recovery runs on it). Called on the worker
    // that opens the file, by several workers at once on a run with several. None: such a
    // file is skipped at once.
    platform::PasswordProvider passwordProvider;
    // Each picture's content is digested and the picture described to the observer once it
    // is written (pictureRecorded): a batch's manifest is made of these.
    bool recordPictures = false;
    // With recordPictures: called on the worker at each step of a picture's taking a name
    // (NameStep), first before the name exists, so a process killed at any moment leaves no
    // picture its caller did not hear of. A Claim it answers false is not tried: the next name
    // is claimed. Called by several workers at once.
    std::function<bool(std::size_t file, const PictureRecord &record, NameStep step)>
        pictureClaimed;
    // Seconds that one file's work may take; 0: no limit. A file that runs over is left out
    // (see SaveRun::run).
    double timeLimit = 0;
    // What the pictures held whole in memory (page renders, images whose rows can't be
    // decoded in bands, pictures for an encoder that takes them whole) may take together, over
    // all workers. A picture that needs more than this is reported as too large and left out.
    std::uint64_t maxImageMemory = platform::MemoryBudget::kDefaultBytes;
    // The run's budget of maxImageMemory bytes, set by the run itself for its picture source.
    platform::MemoryBudget *memoryBudget = nullptr;
};

} // namespace tt::save
