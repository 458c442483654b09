#include "save/FileSaver.h"

namespace tt::save {

using imaging::WriteResult;

using Kind = extraction::ExtractedPicture::Kind;

FileSaver::FileSaver(std::size_t file, PictureWriter writer, const SaveJob &job, Host &host)
    : m_file(file), m_writer(std::move(writer)), m_selection(job.selection),
      m_minWidth(job.minWidth), m_minHeight(job.minHeight), m_host(host),
      m_record(job.recordPictures), m_claim(job.pictureClaimed) {}

void FileSaver::setProgressRange(int lower, int upper) {
    m_host.report([file = m_file, lower, upper](SaveRunObserver &o) {
        o.pictureProgressRange(file, lower, upper);
    });
}

void FileSaver::setProgressPosition(int position) {
    m_host.report(
        [file = m_file, position](SaveRunObserver &o) { o.pictureProgressPosition(file, position); });
}

bool FileSaver::keepRunning() {
    if (m_failure.ok() && m_host.keepRunning())
        return true;
    m_cutShort = true;
    return false;
}

bool FileSaver::leftOut(const extraction::ExtractedPicture &picture) const {
    if ((picture.kind == Kind::Page && m_selection == PictureSelection::Images) ||
        (picture.kind != Kind::Page && m_selection == PictureSelection::Pages))
        return true;
    return picture.kind != Kind::Page &&
           (picture.pixmap.w < m_minWidth || picture.pixmap.h < m_minHeight);
}

// The encoding, the costly part of a write, goes ahead on the pass's threads; the picture
// takes its name in pictureReady, in turn. A picture left out later (a repeat, or one that
// comes after a failure) drops its unnamed file.
std::shared_ptr<extraction::PreparedPicture>
FileSaver::preparePicture(const extraction::ExtractedPicture &picture) {
    if (leftOut(picture))
        return nullptr;
    return m_writer.prepare(picture, m_record);
}

bool FileSaver::pictureReady(const extraction::ExtractedPicture &picture) {
    ++m_seen;
    if ((picture.kind == Kind::Page && m_selection == PictureSelection::Images) ||
        (picture.kind != Kind::Page && m_selection == PictureSelection::Pages))
        return false;
    if (!m_failure.ok())
        return false;
    if (picture.kind != Kind::Page) {
        if (picture.pixmap.w < m_minWidth || picture.pixmap.h < m_minHeight) {
            ++m_tooSmall;
            return false;
        }
        if (!m_host.firstSighting(picture.pixmap)) {
            ++m_duplicates;
            return false;
        }
    }
    PictureRecord record;
    // The claim is heard on this thread, before the name exists; reports may run later.
    imaging::WriteResult result =
        m_record ? m_writer.write(picture, record,
                                  [&](const PictureRecord &claimed) {
                                      if (m_claim)
                                          m_claim(m_file, claimed);
                                  })
                 : m_writer.write(picture, &record.output);
    const std::filesystem::path &written = record.output;
    switch (result.status) {
    case imaging::WriteResult::Status::Written:
        ++m_written;
        if (picture.kind == Kind::Page)
            ++m_pagesWritten;
        if (picture.partial)
            ++m_partialWritten;
        m_host.report([file = m_file, written, record, described = m_record](SaveRunObserver &o) {
            o.pictureWritten(file, written);
            if (described)
                o.pictureRecorded(file, record);
        });
        return true;
    case imaging::WriteResult::Status::Refused:
        ++m_skipped;
        m_lastRefusal = result.message;
        return false;
    case imaging::WriteResult::Status::Failed:
        m_failure = result;
        m_host.abortRun(result);
        return false;
    }
    return false;
}

} // namespace tt::save
