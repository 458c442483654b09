#include "save/FileSaver.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageLog.h"
#include "save/SaveRun.h"
#include "save/UprightPicture.h"

namespace tt::save {

using Kind = extraction::ExtractedPicture::Kind;

FileSaver::FileSaver(std::size_t file, PictureWriter writer, const SaveJob &job, Host &host)
    : m_file(file), m_writer(std::move(writer)), m_selection(job.selection),
      m_minWidth(job.minWidth), m_minHeight(job.minHeight), m_host(host),
      m_record(job.recordPictures), m_claim(job.pictureClaimed), m_unique(job.unique),
      m_upright(job.upright), m_format(job.format), m_memory(job.memoryBudget) {}

namespace {

std::string pictureName(Kind kind, int number) {
    if (kind == Kind::Tiles)
        return "page " + std::to_string(number) + ", joined tiles";
    return (kind == Kind::Page ? "page " : "image ") + std::to_string(number);
}

// The rows of source in one buffer, laid out as the shape says; false when a band could not be
// made or did not fit the shape.
bool gatherBands(const imaging::PixmapView &shape, imaging::BandSource &source,
                 std::vector<std::uint8_t> &whole) {
    // Rows are packed without padding: a shape 100 wide with 3 components gives 300 bytes a row,
    // and 50 such rows fill 15000 bytes. The resize may throw bad_alloc, which pictureReady
    // catches.
    const std::size_t rowBytes = static_cast<std::size_t>(shape.w) * shape.n;
    whole.resize(rowBytes * static_cast<std::size_t>(shape.h));
    std::int64_t row = 0;
    imaging::PixmapView band;
    for (;;) {
        // A band of height 0 marks the end, so its width and component count are not compared.
        if (!source.nextBand(band) || (band.h > 0 && (band.w != shape.w || band.n != shape.n)))
            return false;
        // Ending early is a failure: 40 rows of an expected 50 give false, not a picture with
        // blank rows at the bottom.
        if (band.h == 0)
            return row == shape.h;
        // Tested before the copy, which would otherwise run past the end of the buffer.
        if (row + band.h > shape.h)
            return false;
        // A stride of 0 means packed rows; any other stride is followed in the source only, as the
        // target is packed.
        const std::int64_t stride = band.stride ? band.stride : static_cast<std::int64_t>(rowBytes);
        for (std::int64_t y = 0; y < band.h; ++y, ++row)
            std::copy_n(band.samples + y * stride, rowBytes, whole.data() + row * rowBytes);
    }
}

} // namespace

void FileSaver::pictureTooLarge(Kind kind, int number, std::uint64_t bytes) {
    ++m_tooLarge;
    const std::string why = "it needs about " + SaveRun::sizeText(bytes) +
                            ", more than the bound of " +
                            SaveRun::sizeText(m_memory ? m_memory->total() : 0);
    platform::MessageLog::write(pictureName(kind, number) + " left out: " + why + ".");
    m_faults.leaveOut({kind, number, 0, LeftOut::Why::TooLarge, why});
}

void FileSaver::pictureFailed(Kind kind, int number, int inlineIndex,
                              extraction::PictureFault fault) {
    if (fault == extraction::PictureFault::OutOfMemory)
        m_faults.leaveOut(
            {kind, number, inlineIndex, LeftOut::Why::OutOfMemory, "not enough memory to make it"});
    else
        m_faults.leaveOut({kind, number, inlineIndex, LeftOut::Why::Damaged,
                           kind == Kind::Page ? "its content is damaged" : "its data is damaged"});
}

void FileSaver::setProgressRange(int lower, int upper) {
    m_host.report([file = m_file, lower, upper](SaveRunObserver &o) {
        o.pictureProgressRange(file, lower, upper);
    });
}

void FileSaver::setProgressPosition(int position) {
    m_host.report([file = m_file, position](SaveRunObserver &o) {
        o.pictureProgressPosition(file, position);
    });
}

bool FileSaver::keepRunning() {
    if (!m_failed.load() && m_host.keepRunning() && !(m_stop && m_stop->stop_requested()))
        return true;
    m_cutShort.store(true);
    return false;
}

bool FileSaver::leftOut(const extraction::ExtractedPicture &picture) const {
    if ((picture.kind == Kind::Page && m_selection == PictureSelection::Images) ||
        (picture.kind != Kind::Page && m_selection == PictureSelection::Pages))
        return true;
    // One short side is enough: with a least size of 32 by 32, an image of 200 by 10 is left out.
    // Page renders are exempt from the size test.
    return picture.kind != Kind::Page &&
           (picture.pixmap.w < m_minWidth || picture.pixmap.h < m_minHeight);
}

bool FileSaver::turnsUpright(const extraction::ExtractedPicture &picture) const {
    if (!m_upright || picture.kind == Kind::Page || !picture.orientation.turnable() ||
        m_writer.passesThrough(picture))
        return false;
    return true;
}

// The encoding, the costly part of a write, goes ahead on the pass's threads; the picture
// takes its name in pictureReady, in turn. A picture left out later (a repeat, or one that
// comes after a failure) drops its unnamed file.
std::shared_ptr<extraction::PreparedPicture>
FileSaver::preparePicture(const extraction::ExtractedPicture &picture) {
    // A picture to turn is turned at its turn, within the bound, and encoded then.
    if (leftOut(picture) || turnsUpright(picture))
        return nullptr;
    return m_writer.prepare(picture, m_record);
}

bool FileSaver::pictureReady(const extraction::ExtractedPicture &picture) {
    ++m_seen;
    if ((picture.kind == Kind::Page && m_selection == PictureSelection::Images) ||
        (picture.kind != Kind::Page && m_selection == PictureSelection::Pages))
        return false;
    // After the file's stop nothing more of it is written: a page drawn then may be cut.
    if (m_failed.load() || (m_stop && m_stop->stop_requested()))
        return false;
    if (picture.kind != Kind::Page &&
        (picture.pixmap.w < m_minWidth || picture.pixmap.h < m_minHeight)) {
        ++m_tooSmall;
        return false;
    }
    // Rows in bands go straight to a PNG, or out as the stored JPEG; anything else (another
    // encoder, the comparison of an image's pixels with those already saved) takes the picture
    // whole, within the run's memory budget.
    const bool streams = m_format == imaging::OutputFormat::Png ||
                         m_format == imaging::OutputFormat::Original ||
                         (m_format == imaging::OutputFormat::Jpeg && !picture.originalJpeg.empty());
    std::optional<extraction::ExtractedPicture> gathered;
    std::optional<platform::MemoryBudget::Share> share;
    std::vector<std::uint8_t> whole;
    // Turning a picture needs its rows all at once.
    const bool turns = turnsUpright(picture);
    if (picture.bands && ((m_unique && picture.kind != Kind::Page) || !streams || turns)) {
        const std::uint64_t bytes = std::uint64_t(picture.pixmap.w) *
                                    std::uint64_t(picture.pixmap.h) *
                                    std::uint64_t(picture.pixmap.n) * 2;
        share = platform::MemoryBudget::take(m_memory, bytes);
        if (!share) {
            pictureTooLarge(picture.kind, picture.number, bytes);
            return false;
        }
        try {
            if (!gatherBands(picture.pixmap, *picture.bands, whole)) {
                pictureFailed(picture.kind, picture.number, picture.inlineIndex,
                              extraction::PictureFault::Damaged);
                return false;
            }
        } catch (const std::bad_alloc &) {
            pictureFailed(picture.kind, picture.number, picture.inlineIndex,
                          extraction::PictureFault::OutOfMemory);
            return false;
        }
        gathered = picture;
        gathered->bands = nullptr;
        gathered->pixmap.samples = whole.data();
        gathered->pixmap.stride = static_cast<std::int64_t>(picture.pixmap.w) * picture.pixmap.n;
    }
    const extraction::ExtractedPicture *ready = gathered ? &*gathered : &picture;
    // Repeats are told by the decoded pixels, however the pages turn them.
    if (picture.kind != Kind::Page) {
        if (!m_host.firstSighting(ready->pixmap)) {
            ++m_duplicates;
            return false;
        }
    }
    std::optional<UprightPicture> upright;
    if (turns && UprightPicture::turns(*ready)) {
        upright.emplace();
        switch (upright->make(*ready, m_memory)) {
        case UprightPicture::Outcome::Turned:
            ready = &upright->picture();
            break;
        case UprightPicture::Outcome::TooLarge:
            pictureTooLarge(picture.kind, picture.number, upright->bytes());
            return false;
        case UprightPicture::Outcome::OutOfMemory:
            pictureFailed(picture.kind, picture.number, picture.inlineIndex,
                          extraction::PictureFault::OutOfMemory);
            return false;
        }
    }
    PictureRecord record;
    // The claim is heard on this thread, before the name exists; reports may run later.
    const platform::Result<void> result =
        m_record ? m_writer.write(*ready, record,
                                  [&](const PictureRecord &claimed, NameStep step) {
                                      return !m_claim || m_claim(m_file, claimed, step);
                                  })
                 : m_writer.write(*ready, &record.output);
    const std::filesystem::path &written = record.output;
    if (result.ok()) {
        ++m_written;
        if (picture.kind == Kind::Page) {
            ++m_pagesWritten;
            m_pagesReadInPart += picture.readInPart ? 1 : 0;
        }
        if (picture.partial || (picture.bands && picture.bands->partial()))
            ++m_partialWritten;
        m_host.report([file = m_file, written, record, described = m_record](SaveRunObserver &o) {
            o.pictureWritten(file, written);
            if (described)
                o.pictureRecorded(file, record);
        });
        return true;
    }
    const platform::Error &error = result.error();
    switch (error.kind) {
    case platform::ErrorKind::RefusedForMemory:
        pictureFailed(picture.kind, picture.number, picture.inlineIndex,
                      extraction::PictureFault::OutOfMemory);
        return false;
    case platform::ErrorKind::Refused:
        ++m_skipped;
        m_lastRefusal = error.message;
        m_faults.leaveOut({picture.kind, picture.number, picture.inlineIndex, LeftOut::Why::Refused,
                           error.message});
        return false;
    case platform::ErrorKind::Failed:
        m_failure = result;
        m_failed.store(true);
        m_host.abortRun(error);
        return false;
    }
    return false;
}

} // namespace tt::save
