#include "cli/RecoverJob.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "cli/FileMessages.h"
#include "cli/PrintableText.h"
#include "cli/TerminalPasswords.h"
#include "extraction/ExtractionPass.h"
#include "extraction/LibraryStop.h"
#include "extraction/ViewablePdf.h"
#include "imaging/OutputFile.h"
#include "platform/MessageLog.h"
#include "platform/RegularFile.h"
#include "platform/RunControl.h"
#include "platform/ScratchFolder.h"
#include "platform/SystemError.h"
#include "recovery/TolvenAdvanceModeRecCls.h"
#include "save/SaveRun.h"

namespace fs = std::filesystem;

namespace tt::cli {

namespace {

// Counts what a pass finds without keeping anything.
class CountingObserver : public extraction::PassObserver {
public:
    explicit CountingObserver(const platform::RunControl &control) : m_control(control) {}
    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    bool keepRunning() override { return !m_control.stop_requested(); }
    const platform::RunControl *stopControl() const override { return &m_control; }
    void scratchImageReady(const fs::path &) override {}
    void labelThumbnails() override {}
    bool wantsPictures() const override { return true; }
    bool pictureReady(const extraction::ExtractedPicture &picture) override {
        ++(picture.kind == extraction::ExtractedPicture::Kind::Page ? pages : images);
        return true;
    }
    int pages = 0;
    int images = 0;

private:
    const platform::RunControl &m_control;
};

// Where the rebuilds of one recovery go, and how what is kept is told.
struct RebuildPlace {
    const fs::path &folder;
    const fs::path &scratch;
    // The kept files' names start with it.
    const std::string &stem;
    // The source's name, for the terminal.
    const std::string &name;
    const std::string &password;
    bool quiet;
    std::FILE *out;
    std::FILE *err;
    const platform::RunControl &control;
};

// Makes one rebuild with write in the scratch folder and keeps what copy makes of it in the
// output folder, as "STEM-rebuilt-SUFFIX.pdf", with the number of pages and images found in
// it; what holds: the pictures the copy is made of ("page", "image"). True when a PDF was
// kept.
template <class Write, class Copy>
bool keepRebuild(const RebuildPlace &place, const char *suffix, const char *what,
                 const Write &write, const Copy &copy) {
    const platform::RunControl &control = place.control;
    if (control.stop_requested())
        return false;
    const std::string &name = place.name;
    const fs::path rebuilt = place.scratch / (std::string(suffix) + ".pdf");
    errno = 0;
    if (!write(rebuilt)) {
        const int error = errno;
        if (error == ENOSPC || error == EFBIG || error == EDQUOT)
            std::fprintf(place.err, "pdf-image-extractor: %s: the %s rebuild stopped: %s\n",
                         name.c_str(), suffix, platform::systemErrorText(error).c_str());
        else if (!control.stop_requested())
            std::fprintf(place.err, "pdf-image-extractor: %s: the %s rebuild gave no PDF\n",
                         name.c_str(), suffix);
        return false;
    }
    imaging::OutputFile file(place.folder);
    const extraction::LibraryStop stop(&control);
    const platform::Result<extraction::ViewablePdf::Copy> made =
        copy(rebuilt, file, place.password);
    if (!file.good()) {
        std::fprintf(place.err, "pdf-image-extractor: %s\n",
                     printable(file.status().error().message).c_str());
        return false;
    }
    if (!made) {
        if (!place.quiet)
            std::fprintf(place.out, "%s: the %s rebuild holds no %s that opens; nothing kept\n",
                         name.c_str(), suffix, what);
        return false;
    }
    fs::path kept_path;
    const platform::Result<void> published = file.publish(
        [&](int n) {
            return place.stem + "-rebuilt-" + suffix + (n ? "-" + std::to_string(n) : "") + ".pdf";
        },
        &kept_path);
    if (!published.ok()) {
        std::fprintf(place.err, "pdf-image-extractor: %s\n",
                     printable(published.error().message).c_str());
        return false;
    }
    CountingObserver counter(control);
    extraction::ExtractionPass(counter).extract_document(kept_path, {});
    if (!place.quiet) {
        std::string notes;
        if (made.value().decrypted)
            notes += "saved decrypted: the source is encrypted";
        const int mended = made.value().mendedStreams;
        if (mended > 0)
            notes += std::string(notes.empty() ? "" : "; ") + std::to_string(mended) +
                     (mended == 1 ? " damaged stream" : " damaged streams") +
                     " written again from what could be read";
        std::fprintf(place.out, "%s: %d page%s and %d image%s found in it%s\n",
                     printable(kept_path.string()).c_str(), counter.pages,
                     counter.pages == 1 ? "" : "s", counter.images, counter.images == 1 ? "" : "s",
                     notes.empty() ? "" : (" (" + notes + ")").c_str());
    }
    return true;
}

} // namespace

RecoverJob::RecoverJob(RecoverRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

JobOutcome RecoverJob::run(const platform::RunControl &control) {
    if (const platform::Result<void> usable = checkPlaces(); !usable)
        return refuse(printable(usable.error().message));
    // What the engine says while it counts the pictures of the rebuilt PDFs.
    FileMessages::Collector messages;
    const platform::MessageLog::Scope scope(messages);
    const platform::Result<std::optional<platform::Password>> password = unlock(control);
    if (!password)
        return refuse(password.error().message);
    const platform::Result<int> kept =
        rebuild(password.value() ? password.value()->text() : std::string(), control);
    if (!kept)
        return refuse(kept.error().message);
    JobOutcome outcome;
    outcome.workFailed = kept.value() == 0;
    outcome.stopped = control.stop_requested();
    showMessages(messages);
    if (outcome.stopped)
        std::fprintf(m_err, "pdf-image-extractor: interrupted\n");
    return outcome;
}

platform::Result<void> RecoverJob::checkPlaces() const {
    const fs::path &folder = m_request.outputFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (platform::Result<void> usable = save::SaveRun::checkDestination(folder); !usable)
        return usable;
    // A named pipe or a device is refused before the scan could block on it.
    const platform::Result<int> source = platform::RegularFile::open(m_request.pdf);
    if (!source)
        return source.error();
    ::close(source.value());
    return {};
}

platform::Result<std::optional<platform::Password>>
RecoverJob::unlock(const platform::RunControl &control) const {
    // A locked file is not damaged for want of its password: its recovery runs only once a
    // password opens it, and the rebuilt PDFs, which keep its keys, open with the same one.
    // When the library can't open the file at all, whether it is locked is not known: the
    // password given, if any, is tried on the rebuilt PDFs.
    platform::Result<std::optional<platform::Password>> given =
        m_request.passwords.given(control, m_err);
    if (!given ||
        extraction::ViewablePdf::lockOf(m_request.pdf, {}) != extraction::ViewablePdf::Lock::Locked)
        return given;
    TerminalPasswords passwords(std::move(given.value()),
                                TerminalPasswords::mayAsk(m_request.quiet, m_err));
    const platform::PasswordProvider provider = passwords.provider();
    for (bool retry = false; !control.stop_requested(); retry = true) {
        std::optional<platform::Password> tried = provider(m_request.pdf, retry);
        if (!tried)
            break;
        if (extraction::ViewablePdf::lockOf(m_request.pdf, tried->text()) !=
            extraction::ViewablePdf::Lock::Locked)
            return tried;
    }
    return platform::Error{printable(m_request.pdf.string()) +
                           ": The file needs a password: it is encrypted and cannot be opened "
                           "without one. Nothing was recovered."};
}

platform::Result<int> RecoverJob::rebuild(const std::string &password,
                                          const platform::RunControl &control) const {
    const std::string name = printable(m_request.pdf.string());
    recovery::CTolvenAdvanceModeRecCls recovery(&control);
    if (recovery.scan_raw_file(m_request.pdf) == 0)
        return platform::Error{name + ": no PDF object found; nothing to rebuild"};
    std::string stem = m_request.pdf.stem().string();
    if (stem.empty())
        stem = "pdf";
    // The rebuilds are intermediates in a scratch folder, which a killed run leaves to the next
    // run to remove; what is kept is a copy the library writes anew, which any reader opens
    // without repair, given its name only when complete.
    const platform::Result<platform::ScratchFolder> made = platform::ScratchFolder::make();
    if (!made)
        return platform::Error{"the recovery cannot make its folder in the temporary folder \"" +
                                   printable(platform::ScratchFolder::temporaryFolder().string()) +
                                   "\": " + platform::systemErrorText(made.error().code),
                               made.error().code};
    const platform::ScratchFolder &scratch = made.value();
    const RebuildPlace place{m_request.outputFolder, scratch.path(), stem,  name,   password,
                             m_request.quiet,        m_out,          m_err, control};
    // The second rebuild starts from what the first left behind: both run, in this order.
    int kept = 0;
    kept += keepRebuild(
        place, "pages", "page",
        [&](const fs::path &path) { return recovery.rebuild_from_page_objects(path); },
        &extraction::ViewablePdf::copyPages);
    kept += keepRebuild(
        place, "objects", "image",
        [&](const fs::path &path) { return recovery.rebuild_without_page_objects(path) != 0; },
        &extraction::ViewablePdf::imagePages);
    return kept;
}

void RecoverJob::showMessages(const FileMessages::Collector &messages) const {
    if (!m_request.verbose)
        return;
    for (const std::string &line : messages.lines.kept)
        std::fprintf(m_err, "  %s\n", printable(line).c_str());
    if (messages.lines.dropped > 0)
        std::fprintf(m_err, "  (%zu more lines)\n", messages.lines.dropped);
}

JobOutcome RecoverJob::refuse(const std::string &why) const {
    std::fprintf(m_err, "pdf-image-extractor: %s\n", why.c_str());
    return JobOutcome::refusal();
}

} // namespace tt::cli
