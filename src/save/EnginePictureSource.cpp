#include "save/EnginePictureSource.h"

#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"
#include "platform/ScratchFolder.h"
#include "platform/SystemError.h"

namespace tt::save {

namespace {

extraction::PassOptions optionsFor(PictureSelection selection) {
    extraction::PassOptions options;
    options.pages = selection != PictureSelection::Images;
    options.images = selection != PictureSelection::Pages;
    return options;
}

} // namespace

PictureSource::PassOutcome EnginePictureSource::extractionPass(const std::filesystem::path &pdf,
                                                               PictureSelection selection,
                                                               extraction::PassObserver &observer) {
    extraction::ExtractionPass pass(observer, optionsFor(selection));
    // The observer takes the pictures directly: no scratch image file is involved.
    bool opened = pass.extract_document(pdf, {});
    return {opened, pass.pageCount(), pass.pagesFailed(), pass.imagesFailed(),
            pass.passwordNeeded()};
}

extraction::RecoveryStage::Outcome
EnginePictureSource::recoveryStage(const std::filesystem::path &pdf, PictureSelection selection,
                                   extraction::PassObserver &observer,
                                   const platform::RunControl &control) {
    // A private folder for the rebuilt PDFs of one file. Not the wizard's working folder: a
    // page that opens meanwhile empties that one, and parallel workers would share it.
    const platform::ScratchFolder folder;
    if (folder.path().empty()) {
        extraction::RecoveryStage::Outcome notRun;
        notRun.failure = "The recovery cannot make its folder in the temporary folder \"" +
                         platform::ScratchFolder::temporaryFolder().string() +
                         "\": " + platform::systemErrorText(folder.error()) + ".";
        return notRun;
    }
    const auto passOver = [&](const std::filesystem::path &rebuiltPdf,
                              const extraction::PassOptions &stageOptions) {
        extraction::PassOptions options = stageOptions;
        const extraction::PassOptions wanted = optionsFor(selection);
        options.pages = options.pages && wanted.pages;
        options.images = options.images && wanted.images;
        extraction::ExtractionPass pass(observer, options);
        pass.extract_document(rebuiltPdf, {});
        extraction::RecoveryStage::PassReport report(pass.picturesMade());
        report.partialPictures = pass.partialImages();
        report.images = pass.imagesMade();
        return report;
    };
    return extraction::RecoveryStage::recover(pdf, folder.path(), observer, passOver, control);
}

} // namespace tt::save
