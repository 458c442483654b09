#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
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

    // For SaveJob::pictureClaimed, on the calling worker. A name is claimed once in a run:
    // one that another picture of the run is taking, or that is there already, is refused;
    // otherwise the claim line is written at once. Found taken, the claim is said void.
    bool pictureClaimed(std::size_t file, const save::PictureRecord &record, save::NameStep step);

    void fileStarted(std::size_t file, const std::filesystem::path &pdf, std::size_t finished,
                     std::size_t total) override;
    void fileFinished(std::size_t file, const save::FileOutcome &outcome, std::size_t finished,
                      std::size_t total) override;
    void pictureProgressRange(std::size_t file, int lower, int upper) override;
    void pictureProgressPosition(std::size_t file, int position) override;
    void pictureWritten(std::size_t file, const std::filesystem::path &path) override;
    void pictureRecorded(std::size_t file, const save::PictureRecord &record) override;

private:
    std::string source(std::size_t file) const;
    void append(const std::string &line);

    Manifest &m_manifest;
    const std::vector<std::filesystem::path> &m_pdfs;
    save::SaveRunObserver &m_shown;
    // The names being taken now, by file. A name leaves once it is settled: from then on it
    // is there on disk, which refuses it as well, so the set holds no more than the workers.
    std::mutex m_claimsMutex;
    std::map<std::string, std::size_t> m_claiming;
};

} // namespace tt::cli
