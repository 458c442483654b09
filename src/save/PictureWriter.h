#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "extraction/PassObserver.h"
#include "imaging/OutputFormat.h"
#include "imaging/WriteResult.h"
#include "save/PictureNaming.h"
#include "save/PictureRecord.h"

namespace tt::save {

// Writes the pictures of one PDF into one folder in one format, each under the first free
// name of PictureNaming. Safe to use from several threads on different instances, also on the
// same folder.
class PictureWriter {
public:
    PictureWriter(std::filesystem::path folder, const std::filesystem::path &pdf,
                  imaging::OutputFormat format);

    // A JPEG image that the PDF holds as a plain baseline JPEG is copied byte for byte when
    // the format is JPEG; everything else goes through the format's encoder. With Original,
    // an image that carries its stored form is written in it (".jpg", ".jp2", ".j2k", ".jb2e"
    // with its global segments beside it in ".jb2g", fax data in ".tif"), everything else as
    // PNG.
    imaging::WriteResult write(const extraction::ExtractedPicture &picture,
                               std::filesystem::path *written = nullptr) const;
    // The same, describing the picture in record, whose content is digested. claim is called
    // with the record and each name just before the picture takes that name: a name may be
    // claimed and then found taken, and the next one is claimed.
    imaging::WriteResult write(const extraction::ExtractedPicture &picture, PictureRecord &record,
                               const std::function<void(const PictureRecord &)> &claim) const;

    // The part of write that needs no name: the picture encoded into a file that has none
    // yet. Safe on several threads at once. write() takes it up from the picture's prepared
    // form (with digest as it digests: whether a claim is given).
    std::shared_ptr<extraction::PreparedPicture>
    prepare(const extraction::ExtractedPicture &picture, bool digest) const;

    const std::filesystem::path &folder() const { return m_folder; }

private:
    class Encoded;
    std::unique_ptr<Encoded> encode(const extraction::ExtractedPicture &picture, bool digest) const;
    imaging::WriteResult publish(Encoded &encoded, const extraction::ExtractedPicture &picture,
                                 PictureRecord &record,
                                 const std::function<void(const PictureRecord &)> &claim) const;

    std::filesystem::path m_folder;
    PictureNaming m_naming;
    imaging::OutputFormat m_format;
};

} // namespace tt::save
