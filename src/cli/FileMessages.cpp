/*
 * Sends what is logged during a pass over a PDF to a collector keyed by its path, while the
 * wrapped source does the work. Passes and the recovery stage for one path share that collector
 * until take() removes it. The mutex guards only the map, so take() must wait until the file's
 * passes have ended.
 */
#include "cli/FileMessages.h"

namespace tt::cli {

void FileMessages::Collector::add(std::string_view line) {
    // The limit spans all passes until take(): 250 lines leave 200 kept and dropped at 50.
    if (lines.kept.size() < kMaxLines)
        lines.kept.emplace_back(line);
    else
        ++lines.dropped;
}

FileMessages::Collector &FileMessages::collectorFor(const std::filesystem::path &pdf) {
    std::lock_guard lock(m_mutex);
    std::unique_ptr<Collector> &collector = m_files[pdf];
    if (!collector)
        collector = std::make_unique<Collector>();
    // Outlives the lock: the collector is on the heap, so changes to other entries never move it.
    return *collector;
}

save::PictureSource::PassOutcome FileMessages::extractionPass(const std::filesystem::path &pdf,
                                                              save::PictureSelection selection,
                                                              extraction::PassObserver &observer) {
    const platform::MessageLog::Scope scope(collectorFor(pdf));
    return m_source.extractionPass(pdf, selection, observer);
}

save::PictureSource::PassOutcome FileMessages::extractionPassWithPassword(
    const std::filesystem::path &pdf, save::PictureSelection selection,
    extraction::PassObserver &observer, const std::string &password) {
    const platform::MessageLog::Scope scope(collectorFor(pdf));
    return m_source.extractionPassWithPassword(pdf, selection, observer, password);
}

extraction::RecoveryStage::Outcome
FileMessages::recoveryStage(const std::filesystem::path &pdf, save::PictureSelection selection,
                            extraction::PassObserver &observer,
                            const platform::RunControl &control) {
    const platform::MessageLog::Scope scope(collectorFor(pdf));
    return m_source.recoveryStage(pdf, selection, observer, control);
}

FileMessages::Lines FileMessages::take(const std::filesystem::path &pdf) {
    std::lock_guard lock(m_mutex);
    const auto found = m_files.find(pdf);
    if (found == m_files.end())
        return {};
    // The entry stays empty when memory for its collector ran out: nothing was collected.
    if (!found->second) {
        m_files.erase(found);
        return {};
    }
    // Moved out before the erase destroys the collector; a later pass on this path starts counting
    // afresh.
    Lines lines = std::move(found->second->lines);
    m_files.erase(found);
    return lines;
}

} // namespace tt::cli
