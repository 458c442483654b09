#include "save/EnginePictureSource.h"

#include "extraction/ExtractionPass.h"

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
    // TODO: the recovery stage goes here, once it is in: RecoveryStage::run(pdf, the working
    // folder, observer, a pass over each rebuilt PDF built as in extractionPass above). Until
    // then a file that gives nothing stays without pictures.
    (void)pdf;
    (void)selection;
    (void)observer;
}

} // namespace tt::save
