#include "save/EnginePictureSource.h"

#include <cstdlib>
#include <system_error>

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

// A private folder for the rebuilt PDFs of one file. Not the wizard's working folder: a page
// that opens meanwhile empties that one, and parallel workers would share it.
class RecoveryFolder {
public:
    RecoveryFolder() {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "tt-recovery-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~RecoveryFolder() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    RecoveryFolder(const RecoveryFolder &) = delete;
    RecoveryFolder &operator=(const RecoveryFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

PictureSource::PassOutcome EnginePictureSource::extractionPass(const std::filesystem::path &pdf,
                                                               PictureSelection selection,
                                                               extraction::PassObserver &observer) {
    extraction::ExtractionPass pass(observer, optionsFor(selection));
    // The observer takes the pictures directly: no scratch image file is involved.
    bool opened = pass.extract_document(pdf, {});
    return {opened, pass.pageCount()};
}

extraction::RecoveryStage::Outcome
EnginePictureSource::recoveryStage(const std::filesystem::path &pdf, PictureSelection selection,
                                   extraction::PassObserver &observer,
                                   const platform::RunControl &control) {
    const RecoveryFolder folder;
    if (folder.path().empty())
        return {};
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
