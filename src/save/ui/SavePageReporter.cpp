/*
 * Turns the save run's reports into calls on the save page, each sent through the channel and run
 * there with the page as its argument. The file started last is the current one, and picture
 * reports of other files are dropped. Reports closer than kInterval are held back, and what was
 * held back is made good when the file finishes.
 */
#include "save/ui/SavePageReporter.h"

#include "platform/ui/SentMessageChannel.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"

namespace tt::save {

SavePageReporter::SavePageReporter(std::shared_ptr<tt::platform::SentMessageChannel> channel)
    : m_channel(std::move(channel)) {}

// The first send that fails clears m_open for good, so later reports return without touching the
// channel. The calls capture by reference, which holds because each send waits for the page.
template <class Call> bool SavePageReporter::send(Call &&call) {
    if (!m_open)
        return false;
    m_open = m_channel->sendTo<CTolvenPDFSaveFileDlg>(call);
    return m_open;
}

void SavePageReporter::fileStarted(std::size_t file, const std::filesystem::path &pdf,
                                   std::size_t finished, std::size_t total) {
    m_current = file;
    m_written = 0;
    m_shownWritten = 0;
    m_name = QString::fromStdString(pdf.filename().string());
    send([&](CTolvenPDFSaveFileDlg &page) {
        page.showFileStarted(finished, total, m_name);
        page.showPicturesWritten(0, m_name);
    });
}

void SavePageReporter::fileFinished(std::size_t file, const FileOutcome &, std::size_t finished,
                                    std::size_t total) {
    // With 7 pictures written and 5 shown, the page gets the 7 before the file is reported
    // finished.
    const bool countBehind = file == m_current && m_shownWritten != m_written;
    m_shownWritten = m_written;
    send([&](CTolvenPDFSaveFileDlg &page) {
        if (countBehind)
            page.showPicturesWritten(m_written, m_name);
        page.showFileFinished(finished, total);
    });
}

void SavePageReporter::pictureProgressRange(std::size_t file, int lower, int upper) {
    if (file != m_current)
        return;
    m_upper = upper;
    send([&](CTolvenPDFSaveFileDlg &page) { page.showPictureRange(lower, upper); });
}

void SavePageReporter::pictureProgressPosition(std::size_t file, int position) {
    if (file != m_current)
        return;
    // The upper end passes without asking due(), so a bar is not left short of full.
    if (position != m_upper && !due(m_lastPosition))
        return;
    send([&](CTolvenPDFSaveFileDlg &page) { page.showPicturePosition(position); });
}

void SavePageReporter::pictureWritten(std::size_t file, const std::filesystem::path &) {
    if (file != m_current)
        return;
    ++m_written;
    if (!due(m_lastWritten))
        return;
    m_shownWritten = m_written;
    send([&](CTolvenPDFSaveFileDlg &page) { page.showPicturesWritten(m_written, m_name); });
}

bool SavePageReporter::finish(const SaveResult &result) {
    return send([&](CTolvenPDFSaveFileDlg &page) { page.finishSave(result); });
}

// A refused call leaves the noted time alone: after one passed at 0 ms, 30 ms is refused and 60 ms
// passes.
bool SavePageReporter::due(std::chrono::steady_clock::time_point &last) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kInterval)
        return false;
    last = now;
    return true;
}

} // namespace tt::save
