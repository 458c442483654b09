#include "save/EnginePictureSource.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "extraction/ExtractionPass.h"
#include "extraction/RecoveryStage.h"
#include "extraction/SystemError.h"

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
        const char *tmpdir = std::getenv("TMPDIR");
        const std::filesystem::path temp = tmpdir && *tmpdir ? tmpdir : "/tmp";
        std::string pattern = (temp / "tt-recovery-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
        else
            m_failure = "The recovery cannot make its folder in the temporary folder \"" +
                        temp.string() + "\": " + extraction::systemErrorText(errno) + ".";
    }
    ~RecoveryFolder() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    RecoveryFolder(const RecoveryFolder &) = delete;
    RecoveryFolder &operator=(const RecoveryFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    // Why there is no folder, when there is none.
    const std::string &failure() const { return m_failure; }

private:
    std::filesystem::path m_path;
    std::string m_failure;
};

} // namespace

PictureSource::PassOutcome EnginePictureSource::extractionPass(const std::filesystem::path &pdf,
                                                               PictureSelection selection,
                                                               extraction::PassObserver &observer) {
    extraction::ExtractionPass pass(observer, optionsFor(selection));
    // The observer takes the pictures directly: no scratch image file is involved.
    bool opened = pass.extract_document(pdf, {});
    return {opened, pass.pageCount(), pass.pagesFailed(), pass.imagesFailed()};
}

std::string EnginePictureSource::recoveryStage(const std::filesystem::path &pdf,
                                               PictureSelection selection,
                                               extraction::PassObserver &observer) {
    const RecoveryFolder folder;
    if (folder.path().empty())
        return folder.failure();
    const auto passOver = [&](const std::filesystem::path &rebuiltPdf, bool renderPages) {
        extraction::PassOptions options = optionsFor(selection);
        options.pages = options.pages && renderPages;
        extraction::ExtractionPass pass(observer, options);
        pass.extract_document(rebuiltPdf, {});
        return pass.picturesMade();
    };
    extraction::RecoveryStage::run(pdf, folder.path(), observer, passOver);
    return {};
}

} // namespace tt::save
