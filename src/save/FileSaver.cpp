#include "save/FileSaver.h"

namespace tt::save {

using imaging::WriteResult;

using Kind = extraction::ExtractedPicture::Kind;

FileSaver::FileSaver(std::size_t file, PictureWriter writer, PictureSelection selection, Host &host)
    : m_file(file), m_writer(std::move(writer)), m_selection(selection), m_host(host) {}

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

bool FileSaver::pictureReady(const extraction::ExtractedPicture &picture) {
    ++m_seen;
    if ((picture.kind == Kind::Page && m_selection == PictureSelection::Images) ||
        (picture.kind == Kind::Image && m_selection == PictureSelection::Pages))
        return false;
    if (!m_failure.ok())
        return false;
    std::filesystem::path written;
    imaging::WriteResult result = m_writer.write(picture, &written);
    switch (result.status) {
    case imaging::WriteResult::Status::Written:
        ++m_written;
        if (picture.kind == Kind::Page)
            ++m_pagesWritten;
        if (picture.partial)
            ++m_partialWritten;
        m_host.report([file = m_file, written](SaveRunObserver &o) { o.pictureWritten(file, written); });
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
