#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "extraction/PassObserver.h"
#include "imaging/OutputFormat.h"
#include "platform/Result.h"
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
    // Refused (the run goes on) or failed (the destination failed, which ends a save run), as
    // the error's kind says.
    platform::Result<void> write(const extraction::ExtractedPicture &picture,
                                 std::filesystem::path *written = nullptr) const;
    // The same, describing the picture in record, whose content is digested. claim hears of
    // each name before the picture (or the JBIG2 globals beside it) takes it (NameStep): a
    // name it refuses is passed over, and one claimed and then found taken is followed by the
    // next.
    platform::Result<void> write(const extraction::ExtractedPicture &picture, PictureRecord &record,
                                 const NameClaim &claim) const;

    // The part of write that needs no name: the picture encoded into a file that has none
    // yet. Safe on several threads at once. write() takes it up from the picture's prepared
    // form (with digest as it digests: whether a claim is given).
    std::shared_ptr<extraction::PreparedPicture>
    prepare(const extraction::ExtractedPicture &picture, bool digest) const;

    // The picture goes out as the bytes the PDF stores (a JPEG copied, a stored form): the
    // pixels do not reach an encoder.
    bool passesThrough(const extraction::ExtractedPicture &picture) const;

    const std::filesystem::path &folder() const { return m_folder; }

private:
    class Encoded;
    std::unique_ptr<Encoded> encode(const extraction::ExtractedPicture &picture, bool digest) const;
    platform::Result<void> publish(Encoded &encoded, const extraction::ExtractedPicture &picture,
                                   PictureRecord &record, const NameClaim &claim) const;

    std::filesystem::path m_folder;
    PictureNaming m_naming;
    imaging::OutputFormat m_format;
};

} // namespace tt::save
