#pragma once

#include <filesystem>
#include <vector>

#include "cli/Manifest.h"
#include "save/SaveRunObserver.h"

namespace tt::cli {

// Writes a save run's manifest records as the run goes and passes every call on to the
// observer that shows the run.
class ManifestReport : public save::SaveRunObserver {
public:
    ManifestReport(Manifest &manifest, const std::vector<std::filesystem::path> &pdfs,
                   save::SaveRunObserver &shown);

    // A file that a later run with --resume may skip: done, whatever it gave, unless a stop
    // or a failed write cut it short.
    static bool isComplete(const save::FileOutcome &outcome);

    // For SaveJob::pictureClaimed: the claim line, written at once on the calling worker.
    void pictureClaimed(std::size_t file, const save::PictureRecord &record);

    void fileStarted(std::size_t file, const std::filesystem::path &pdf, std::size_t finished,
                     std::size_t total) override;
    void fileFinished(std::size_t file, const save::FileOutcome &outcome, std::size_t finished,
                      std::size_t total) override;
    void pictureProgressRange(std::size_t file, int lower, int upper) override;
    void pictureProgressPosition(std::size_t file, int position) override;
    void pictureWritten(std::size_t file, const std::filesystem::path &path) override;
    void pictureRecorded(std::size_t file, const save::PictureRecord &record) override;

private:
    std::string source(std::size_t file) const { return m_pdfs[file].string(); }

    Manifest &m_manifest;
    const std::vector<std::filesystem::path> &m_pdfs;
    save::SaveRunObserver &m_shown;
};

} // namespace tt::cli
