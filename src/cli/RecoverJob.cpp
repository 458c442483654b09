#include "cli/RecoverJob.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/FileMessages.h"
#include "cli/PrintableText.h"
#include "extraction/ExtractionPass.h"
#include "imaging/OutputFile.h"
#include "platform/MessageLog.h"
#include "platform/RegularFile.h"
#include "platform/RunState.h"
#include "platform/ScratchFolder.h"
#include "platform/SystemError.h"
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

// Appends the whole file at path to out; false when it could not be read. A failed write
// shows in out's status.
bool copyInto(const fs::path &path, imaging::OutputFile &out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> buffer(1 << 16);
    ssize_t got = 0;
    for (;;) {
        got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !out.write(buffer.data(), static_cast<std::size_t>(got)))
            break;
    }
    ::close(fd);
    return got >= 0;
}

} // namespace

RecoverJob::RecoverJob(RecoverRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

bool RecoverJob::run() {
    const fs::path &folder = m_request.outputFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (std::string why = save::SaveRun::checkDestination(folder); !why.empty()) {
        std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(why).c_str());
        return false;
    }
    // A named pipe or a device is refused before the scan could block on it.
    if (const platform::RegularFile source = platform::RegularFile::open(m_request.pdf);
        source.fd < 0) {
        std::fprintf(m_err, "pdf-image-extractor: %s\n",
                     printable(source.failure(m_request.pdf)).c_str());
        return false;
    } else {
        ::close(source.fd);
    }
    platform::RunState &state = platform::runState();
    state.runningFlag = 1;
    const std::string name = printable(m_request.pdf.string());
    // What the engine says while it counts the pictures of the rebuilt PDFs.
    FileMessages::Collector messages;
    const platform::MessageLog::Scope scope(messages);
    recovery::CTolvenAdvanceModeRecCls recovery;
    if (recovery.scan_raw_file(m_request.pdf) == 0) {
        std::fprintf(m_err, "pdf-image-extractor: %s: no PDF object found; nothing to rebuild\n",
                     name.c_str());
        state.runningFlag = 0;
        return false;
    }
    std::string stem = m_request.pdf.stem().string();
    if (stem.empty())
        stem = "pdf";
    // The rebuilds are made in a scratch folder, which a killed run leaves to the next run to
    // remove, and copied into place only when complete.
    const platform::ScratchFolder scratch;
    if (scratch.path().empty()) {
        std::fprintf(m_err,
                     "pdf-image-extractor: the recovery cannot make its folder in the temporary "
                     "folder \"%s\": %s\n",
                     printable(platform::ScratchFolder::temporaryFolder().string()).c_str(),
                     platform::systemErrorText(scratch.error()).c_str());
        state.runningFlag = 0;
        return false;
    }
    int kept = 0;
    // The second rebuild starts from what the first left behind: both run, in this order.
    const auto rebuild = [&](const char *suffix, const auto &write) {
        if (state.runningFlag.load() == 0)
            return;
        const fs::path rebuilt = scratch.path() / (std::string(suffix) + ".pdf");
        if (!write(rebuilt)) {
            std::fprintf(m_err, "pdf-image-extractor: %s: the %s rebuild gave no PDF\n",
                         name.c_str(), suffix);
            return;
        }
        imaging::OutputFile file(folder);
        if (!copyInto(rebuilt, file)) {
            std::fprintf(m_err, "pdf-image-extractor: %s: the %s rebuild cannot be read back\n",
                         name.c_str(), suffix);
            return;
        }
        fs::path kept_path;
        const imaging::WriteResult published = file.publish(
            [&](int n) {
                return stem + "-rebuilt-" + suffix + (n ? "-" + std::to_string(n) : "") + ".pdf";
            },
            &kept_path);
        if (!published.ok()) {
            std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(published.message).c_str());
            return;
        }
        ++kept;
        CountingObserver counter;
        extraction::ExtractionPass(counter).extract_document(kept_path, {});
        if (!m_request.quiet)
            std::fprintf(m_out, "%s: %d page%s and %d image%s found in it\n",
                         printable(kept_path.string()).c_str(), counter.pages,
                         counter.pages == 1 ? "" : "s", counter.images,
                         counter.images == 1 ? "" : "s");
    };
    rebuild("pages",
            [&](const fs::path &path) { return recovery.rebuild_from_page_objects(path); });
    rebuild("objects",
            [&](const fs::path &path) { return recovery.rebuild_without_page_objects(path) != 0; });
    const bool stopped = state.runningFlag.load() == 0;
    state.runningFlag = 0;
    if (m_request.verbose) {
        for (const std::string &line : messages.lines.kept)
            std::fprintf(m_err, "  %s\n", printable(line).c_str());
        if (messages.lines.dropped > 0)
            std::fprintf(m_err, "  (%zu more lines)\n", messages.lines.dropped);
    }
    if (stopped)
        std::fprintf(m_err, "pdf-image-extractor: interrupted\n");
    return kept > 0 && !stopped;
}

} // namespace tt::cli
