#include "save/EnginePictureSource.h"

#include "app/WorkingFolder.h"
#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"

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
    return {opened, pass.pageCount()};
}

void EnginePictureSource::recoveryStage(const std::filesystem::path &pdf,
                                        PictureSelection selection,
                                        extraction::PassObserver &observer) {
    const auto passOver = [&](const std::filesystem::path &rebuiltPdf, bool renderPages) {
        extraction::PassOptions options = optionsFor(selection);
        options.pages = options.pages && renderPages;
        extraction::ExtractionPass pass(observer, options);
        pass.extract_document(rebuiltPdf, {});
        return pass.picturesMade();
    };
    extraction::RecoveryStage::run(pdf, app::WorkingFolder::working_folder_path(), observer,
                                   passOver);
}

} // namespace tt::save
