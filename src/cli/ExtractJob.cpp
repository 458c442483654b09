#include "cli/ExtractJob.h"

#include <cstdlib>
#include <system_error>

#include "app/RunState.h"
#include "extraction/ExtractionPass.h"
#include "extraction/PictureFile.h"
#include "extraction/RecoveryStage.h"

namespace fs = std::filesystem;
using tt::extraction::ExtractedPicture;

namespace tt::cli {

namespace {

// Writes each picture as it comes; the first file that can't be written ends the pass,
// since the next would meet the same full or read-only disk.
class FileWritingObserver : public extraction::PassObserver {
public:
    FileWritingObserver(const fs::path &folder, std::string stem, std::FILE *out)
        : m_folder(folder), m_stem(std::move(stem)), m_out(out) {}

    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    bool keepRunning() override { return !writeFailed && app::runState().runningFlag.load() == 1; }
    void scratchImageReady(const fs::path &) override {}
    void labelThumbnails() override {}
    bool wantsPictures() const override { return true; }
    bool pictureReady(const ExtractedPicture &picture) override {
        const auto path = extraction::PictureFile::write(picture, m_folder, m_stem);
        if (!path) {
            writeFailed = true;
            return false;
        }
        std::fprintf(m_out, "%s\n", path->c_str());
        std::fflush(m_out);
        ++(picture.kind == ExtractedPicture::Kind::Page ? pages : images);
        return true;
    }

    int pages = 0;
    int images = 0;
    bool writeFailed = false;

private:
    fs::path m_folder;
    std::string m_stem;
    std::FILE *m_out;
};

// A private folder for the rebuilt PDFs of one run. Not the wizard's working folder: a wizard
// page that opens meanwhile empties that one, which would take the files from under the run.
class RecoveryFolder {
public:
    RecoveryFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "tt-recovery-XXXXXX").string();
        if (!ec && mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~RecoveryFolder() {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    RecoveryFolder(const RecoveryFolder &) = delete;
    RecoveryFolder &operator=(const RecoveryFolder &) = delete;
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace

ExtractJob::ExtractJob(ExtractRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

ExtractOutcome ExtractJob::run() {
    ExtractOutcome outcome;
    const fs::path &folder = m_request.outputFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(m_err, "pdf-image-extractor: cannot use '%s' as output folder%s%s\n",
                     folder.c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
        outcome.status = ExtractOutcome::Status::CannotWrite;
        return outcome;
    }

    FileWritingObserver observer(folder, m_request.pdf.stem().string(), m_out);
    extraction::ExtractionPass pass(
        observer, extraction::PassOptions{.pages = m_request.pages, .images = m_request.images});
    app::RunState &state = app::runState();
    state.runningFlag = 1;
    const bool openedItself = pass.extract_document(m_request.pdf, {});
    int recovered = 0;
    // A file that gives nothing, or can't be opened at all, goes through the recovery: its
    // objects are rebuilt into new PDFs and passed over in turn.
    if (pass.picturesMade() == 0 && !observer.writeFailed && state.runningFlag.load() == 1) {
        const RecoveryFolder rebuilt;
        if (!rebuilt.path().empty()) {
            const auto passOver = [&](const fs::path &rebuiltPdf, bool renderPages) {
                extraction::ExtractionPass recoveryPass(
                    observer, extraction::PassOptions{.pages = m_request.pages && renderPages,
                                                      .images = m_request.images});
                recoveryPass.extract_document(rebuiltPdf, {});
                return recoveryPass.picturesMade();
            };
            recovered =
                extraction::RecoveryStage::run(m_request.pdf, rebuilt.path(), observer, passOver);
            if (recovered > 0)
                std::fprintf(m_err,
                             "pdf-image-extractor: '%s' is damaged; its pictures were "
                             "recovered from its raw objects\n",
                             m_request.pdf.c_str());
        }
    }
    // A file the library can't open counts as opened when its pictures could be recovered.
    const bool opened = openedItself || recovered > 0;
    const bool stopped = state.runningFlag.load() == 0;
    state.runningFlag = 0;

    outcome.pagesWritten = observer.pages;
    outcome.imagesWritten = observer.images;
    if (!opened) {
        std::fprintf(m_err, "pdf-image-extractor: cannot open '%s' as a PDF file\n",
                     m_request.pdf.c_str());
        outcome.status = ExtractOutcome::Status::CannotOpen;
        return outcome;
    }
    std::fprintf(m_out, "%s: %d page%s and %d image%s written to %s\n",
                 m_request.pdf.filename().c_str(), observer.pages, observer.pages == 1 ? "" : "s",
                 observer.images, observer.images == 1 ? "" : "s", folder.c_str());
    if (observer.writeFailed) {
        std::fprintf(m_err,
                     "pdf-image-extractor: stopped: a picture could not be written to '%s'\n",
                     folder.c_str());
        outcome.status = ExtractOutcome::Status::CannotWrite;
    } else if (stopped) {
        std::fprintf(m_err, "pdf-image-extractor: interrupted\n");
        outcome.status = ExtractOutcome::Status::Stopped;
    }
    return outcome;
}

} // namespace tt::cli
