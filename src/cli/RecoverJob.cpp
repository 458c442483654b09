#include "cli/RecoverJob.h"

#include <string>
#include <system_error>

#include "extraction/ExtractionPass.h"
#include "imaging/OutputFile.h"
#include "platform/RunState.h"
#include "recovery/TolvenAdvanceModeRecCls.h"
#include "save/SaveRun.h"

namespace fs = std::filesystem;

namespace tt::cli {

using imaging::OutputFile;
using imaging::WriteResult;

namespace {

// Counts what a pass finds without keeping anything.
class CountingObserver : public extraction::PassObserver {
public:
    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    bool keepRunning() override { return platform::runState().runningFlag.load() != 0; }
    void scratchImageReady(const fs::path &) override {}
    void labelThumbnails() override {}
    bool wantsPictures() const override { return true; }
    bool pictureReady(const extraction::ExtractedPicture &picture) override {
        ++(picture.kind == extraction::ExtractedPicture::Kind::Page ? pages : images);
        return true;
    }
    int pages = 0;
    int images = 0;
};

} // namespace

RecoverJob::RecoverJob(RecoverRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

bool RecoverJob::run() {
    const fs::path &folder = m_request.outputFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (std::string why = save::SaveRun::checkDestination(folder); !why.empty()) {
        std::fprintf(m_err, "pdf-image-extractor: %s\n", why.c_str());
        return false;
    }
    platform::RunState &state = platform::runState();
    state.runningFlag = 1;
    recovery::CTolvenAdvanceModeRecCls recovery;
    if (recovery.scan_raw_file(m_request.pdf) == 0) {
        std::fprintf(m_err, "pdf-image-extractor: %s: no PDF object found; nothing to rebuild\n",
                     m_request.pdf.c_str());
        state.runningFlag = 0;
        return false;
    }
    std::string stem = m_request.pdf.stem().string();
    if (stem.empty())
        stem = "pdf";
    int kept = 0;
    // The second rebuild starts from what the first left behind: both run, in this order.
    const auto rebuild = [&](const char *suffix, const auto &write) {
        if (state.runningFlag.load() == 0)
            return;
        imaging::OutputFile file(folder);
        if (!file.close()) {
            std::fprintf(m_err, "pdf-image-extractor: %s\n", file.status().message.c_str());
            return;
        }
        if (!write(file.temporaryPath())) {
            std::fprintf(m_err, "pdf-image-extractor: %s: the %s rebuild gave no PDF\n",
                         m_request.pdf.c_str(), suffix);
            return;
        }
        fs::path kept_path;
        const imaging::WriteResult published = file.publish(
            [&](int n) {
                return stem + "-rebuilt-" + suffix + (n ? "-" + std::to_string(n) : "") + ".pdf";
            },
            &kept_path);
        if (!published.ok()) {
            std::fprintf(m_err, "pdf-image-extractor: %s\n", published.message.c_str());
            return;
        }
        ++kept;
        CountingObserver counter;
        extraction::ExtractionPass(counter).extract_document(kept_path, {});
        if (!m_request.quiet)
            std::fprintf(m_out, "%s: %d page%s and %d image%s found in it\n", kept_path.c_str(),
                         counter.pages, counter.pages == 1 ? "" : "s", counter.images,
                         counter.images == 1 ? "" : "s");
    };
    rebuild("pages",
            [&](const fs::path &path) { return recovery.rebuild_from_page_objects(path); });
    rebuild("objects",
            [&](const fs::path &path) { return recovery.rebuild_without_page_objects(path) != 0; });
    const bool stopped = state.runningFlag.load() == 0;
    state.runningFlag = 0;
    if (stopped)
        std::fprintf(m_err, "pdf-image-extractor: interrupted\n");
    return kept > 0 && !stopped;
}

} // namespace tt::cli
