#pragma once

#include <optional>

#include "extraction/ExtractionPass.h"
#include "save/PictureSource.h"

namespace tt::save {

// The pictures of a PDF as the extraction page finds them: the engine's extraction pass, and
// the recovery stage for a file that gives nothing. Each call builds its own pass (with its own
// library context), so one instance serves every worker of a run.
class EnginePictureSource : public PictureSource {
public:
    void configure(const SaveJob &job) override;
    PassOutcome extractionPass(const std::filesystem::path &pdf, PictureSelection selection,
                               extraction::PassObserver &observer) override;
    PassOutcome extractionPassWithPassword(const std::filesystem::path &pdf,
                                           PictureSelection selection,
                                           extraction::PassObserver &observer,
                                           const std::string &password) override;
    extraction::RecoveryStage::Outcome recoveryStage(const std::filesystem::path &pdf,
                                                     PictureSelection selection,
                                                     extraction::PassObserver &observer,
                                                     const platform::RunControl &control) override;

private:
    extraction::PassOptions optionsFor(PictureSelection selection) const;

    std::optional<extraction::PageRanges> m_pages;
    double m_dpi = 72;
    bool m_alpha = false;
    bool m_joinTiles = false;
    bool m_storedForms = false;
    bool m_fullDepth = false;
    extraction::ColourMode m_colour = extraction::ColourMode::Managed;
    bool m_keepIcc = false;
    platform::MemoryBudget *m_memory = nullptr;
};

} // namespace tt::save
