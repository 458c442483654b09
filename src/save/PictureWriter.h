#pragma once

#include <filesystem>

#include "extraction/PassObserver.h"
#include "imaging/OutputFormat.h"
#include "imaging/WriteResult.h"
#include "save/PictureNaming.h"

namespace tt::save {

// Writes the pictures of one PDF into one folder in one format, each under the first free
// name of PictureNaming. Safe to use from several threads on different instances, also on the
// same folder.
class PictureWriter {
public:
    PictureWriter(std::filesystem::path folder, const std::filesystem::path &pdf,
                  imaging::OutputFormat format);

    // A JPEG image that the PDF holds as a plain baseline JPEG is copied byte for byte when
    // the format is JPEG; everything else goes through the format's encoder.
    imaging::WriteResult write(const extraction::ExtractedPicture &picture,
                               std::filesystem::path *written = nullptr) const;

    const std::filesystem::path &folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    PictureNaming m_naming;
    imaging::OutputFormat m_format;
};

} // namespace tt::save
