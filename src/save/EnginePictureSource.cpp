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
    return {opened, pass.pageCount(), pass.passwordNeeded()};
}

void EnginePictureSource::recoveryStage(const std::filesystem::path &pdf,
                                        PictureSelection selection,
                                        extraction::PassObserver &observer) {
    const RecoveryFolder folder;
    if (folder.path().empty())
        return;
    const auto passOver = [&](const std::filesystem::path &rebuiltPdf, bool renderPages) {
        extraction::PassOptions options = optionsFor(selection);
        options.pages = options.pages && renderPages;
        extraction::ExtractionPass pass(observer, options);
        pass.extract_document(rebuiltPdf, {});
        return pass.picturesMade();
    };
    extraction::RecoveryStage::run(pdf, folder.path(), observer, passOver);
}

} // namespace tt::save
