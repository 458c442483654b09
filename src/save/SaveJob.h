#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "imaging/OutputFormat.h"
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
    // Asked for the password of a file that needs one, until it opens or the answer is
    // nothing (the file is then skipped, and no recovery runs on it). Called on the worker
    // that opens the file, by several workers at once on a run with several. None: such a
    // file is skipped at once.
    platform::PasswordProvider passwordProvider;
    // Each picture's content is digested and the picture described to the observer once it
    // is written (pictureRecorded): a batch's manifest is made of these.
    bool recordPictures = false;
    // With recordPictures: called on the worker, before a picture takes the name in
    // record.output, and again for the next name when that one is taken. Done before the name
    // exists, so a process killed at any moment leaves no picture its caller did not hear of.
    // Called by several workers at once.
    std::function<void(std::size_t file, const PictureRecord &record)> pictureClaimed;
};

} // namespace tt::save
