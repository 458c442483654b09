#include "save/EnginePictureSource.h"

#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"
#include "platform/ScratchFolder.h"
#include "platform/SystemError.h"

namespace tt::save {

void EnginePictureSource::configure(const SaveJob &job) {
    m_pages = job.pages;
    m_dpi = job.dpi;
    m_alpha = job.alpha;
    m_joinTiles = job.joinTiles;
    m_colour = job.colour;
    m_keepIcc = job.keepIcc;
    m_storedForms = job.format == imaging::OutputFormat::Original;
    // PNG alone keeps 16 bits a sample.
    m_fullDepth =
        job.format == imaging::OutputFormat::Png || job.format == imaging::OutputFormat::Original;
    m_memory = job.memoryBudget;
}

extraction::PassOptions EnginePictureSource::optionsFor(PictureSelection selection) const {
    extraction::PassOptions options;
    options.pages = selection != PictureSelection::Images;
    options.images = selection != PictureSelection::Pages;
    options.inlineImages = true;
    options.pageRanges = m_pages;
    options.dpi = m_dpi;
    options.alpha = m_alpha;
    options.joinTiles = m_joinTiles;
    options.storedForms = m_storedForms;
    options.fullDepth = m_fullDepth;
    options.colour = m_colour;
    options.keepIcc = m_keepIcc;
    options.bands = true;
    options.memory = m_memory;
    return options;
}

PictureSource::PassOutcome EnginePictureSource::extractionPass(const std::filesystem::path &pdf,
                                                               PictureSelection selection,
                                                               extraction::PassObserver &observer) {
    return extractionPassWithPassword(pdf, selection, observer, {});
}

PictureSource::PassOutcome EnginePictureSource::extractionPassWithPassword(
    const std::filesystem::path &pdf, PictureSelection selection,
    extraction::PassObserver &observer, const std::string &password) {
    extraction::PassOptions options = optionsFor(selection);
    options.password = password;
    extraction::ExtractionPass pass(observer, options);
    // The observer takes the pictures directly: no scratch image file is involved.
    bool opened = pass.extract_document(pdf, {});
    std::fill(options.password.begin(), options.password.end(), '\0');
    return {opened,
            pass.pageCount(),
            pass.pagesFailed(),
            pass.imagesFailed(),
            pass.picturesTooLarge(),
            pass.passwordNeeded(),
            pass.pageTreeDamage(),
            pass.outOfMemory(),
            pass.pagesWalkedInPart()};
}

extraction::RecoveryStage::Outcome
EnginePictureSource::recoveryStage(const std::filesystem::path &pdf, PictureSelection selection,
                                   extraction::PassObserver &observer,
                                   const platform::RunControl &control) {
    // A private folder for the rebuilt PDFs of one file. Not the wizard's working folder: a
    // page that opens meanwhile empties that one, and parallel workers would share it.
    const platform::Result<platform::ScratchFolder> made = platform::ScratchFolder::make();
    if (!made) {
        extraction::RecoveryStage::Outcome notRun;
        notRun.failure = "The recovery cannot make its folder in the temporary folder \"" +
                         platform::ScratchFolder::temporaryFolder().string() +
                         "\": " + platform::systemErrorText(made.error().code) + ".";
        return notRun;
    }
    const platform::ScratchFolder &folder = made.value();
    const auto passOver = [&](const std::filesystem::path &rebuiltPdf,
                              const extraction::PassOptions &stageOptions) {
        extraction::PassOptions options = stageOptions;
        const extraction::PassOptions wanted = optionsFor(selection);
        options.pages = options.pages && wanted.pages;
        options.images = options.images && wanted.images;
        options.inlineImages = wanted.inlineImages;
        options.pageRanges = wanted.pageRanges;
        options.dpi = wanted.dpi;
        options.alpha = wanted.alpha;
        options.joinTiles = wanted.joinTiles;
        options.storedForms = wanted.storedForms;
        options.fullDepth = wanted.fullDepth;
        options.colour = wanted.colour;
        options.keepIcc = wanted.keepIcc;
        options.bands = wanted.bands;
        options.memory = wanted.memory;
        extraction::ExtractionPass pass(observer, options);
        pass.extract_document(rebuiltPdf, {});
        extraction::RecoveryStage::PassReport report(pass.picturesMade());
        report.partialPictures = pass.partialImages();
        report.pagesReadInPart = pass.pagesReadInPart();
        report.images = pass.imagesMade();
        return report;
    };
    return extraction::RecoveryStage::recover(pdf, folder.path(), observer, passOver, control);
}

} // namespace tt::save
