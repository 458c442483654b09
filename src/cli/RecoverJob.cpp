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

} // namespace

RecoverJob::RecoverJob(RecoverRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

bool RecoverJob::run(const platform::RunControl &control) {
    const fs::path &folder = m_request.outputFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (const platform::Result<void> usable = save::SaveRun::checkDestination(folder); !usable) {
        std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(usable.error().message).c_str());
        return false;
    }
    // A named pipe or a device is refused before the scan could block on it.
    if (const platform::Result<int> source = platform::RegularFile::open(m_request.pdf); !source) {
        std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(source.error().message).c_str());
        return false;
    } else {
        ::close(source.value());
    }
    const std::string name = printable(m_request.pdf.string());
    // What the engine says while it counts the pictures of the rebuilt PDFs.
    FileMessages::Collector messages;
    const platform::MessageLog::Scope scope(messages);

    // A locked file is not damaged for want of its password: its recovery runs only once a
    // password opens it, and the rebuilt PDFs, which keep its keys, open with the same one.
    // When the library can't open the file at all, whether it is locked is not known: the
    // password given, if any, is tried on the rebuilt PDFs.
    std::string passwordError;
    std::optional<platform::Password> password =
        TerminalPasswords::given(m_request.passwordFile, m_request.password,
                                 m_request.passwordOnCommandLine, control, m_err, passwordError);
    if (!password && !passwordError.empty()) {
        std::fprintf(m_err, "pdf-image-extractor: %s\n", passwordError.c_str());
        return false;
    }
    if (extraction::ViewablePdf::lockOf(m_request.pdf, {}) ==
        extraction::ViewablePdf::Lock::Locked) {
        const bool ask = !m_request.quiet && ::isatty(STDIN_FILENO) && m_err == stderr &&
                         ::isatty(STDERR_FILENO) && TerminalPasswords::terminalAvailable();
        TerminalPasswords passwords(std::move(password), ask);
        const platform::PasswordProvider provider = passwords.provider();
        password.reset();
        for (bool retry = false; !control.stop_requested(); retry = true) {
            std::optional<platform::Password> tried = provider(m_request.pdf, retry);
            if (!tried)
                break;
            if (extraction::ViewablePdf::lockOf(m_request.pdf, tried->text()) !=
                extraction::ViewablePdf::Lock::Locked) {
                password = std::move(tried);
                break;
            }
        }
        if (!password) {
            std::fprintf(m_err,
                         "pdf-image-extractor: %s: The file needs a password: it is encrypted "
                         "and cannot be opened without one. Nothing was recovered.\n",
                         name.c_str());
            return false;
        }
    }
    const std::string noPassword;
    const std::string &passwordText = password ? password->text() : noPassword;
    recovery::CTolvenAdvanceModeRecCls recovery(&control);
    if (recovery.scan_raw_file(m_request.pdf) == 0) {
        std::fprintf(m_err, "pdf-image-extractor: %s: no PDF object found; nothing to rebuild\n",
                     name.c_str());
        return false;
    }
    std::string stem = m_request.pdf.stem().string();
    if (stem.empty())
        stem = "pdf";
    // The rebuilds are intermediates in a scratch folder, which a killed run leaves to the next
    // run to remove; what is kept is a copy the library writes anew, which any reader opens
    // without repair, given its name only when complete.
    const platform::Result<platform::ScratchFolder> made = platform::ScratchFolder::make();
    if (!made) {
        std::fprintf(m_err,
                     "pdf-image-extractor: the recovery cannot make its folder in the temporary "
                     "folder \"%s\": %s\n",
                     printable(platform::ScratchFolder::temporaryFolder().string()).c_str(),
                     platform::systemErrorText(made.error().code).c_str());
        return false;
    }
    const platform::ScratchFolder &scratch = made.value();
    int kept = 0;
    // The second rebuild starts from what the first left behind: both run, in this order.
    const auto rebuild = [&](const char *suffix, const char *what, const auto &write,
                             const auto &copy) {
        if (control.stop_requested())
            return;
        const fs::path rebuilt = scratch.path() / (std::string(suffix) + ".pdf");
        errno = 0;
        if (!write(rebuilt)) {
            const int error = errno;
            if (error == ENOSPC || error == EFBIG || error == EDQUOT)
                std::fprintf(m_err, "pdf-image-extractor: %s: the %s rebuild stopped: %s\n",
                             name.c_str(), suffix, platform::systemErrorText(error).c_str());
            else if (!control.stop_requested())
                std::fprintf(m_err, "pdf-image-extractor: %s: the %s rebuild gave no PDF\n",
                             name.c_str(), suffix);
            return;
        }
        imaging::OutputFile file(folder);
        const extraction::LibraryStop stop(&control);
        const extraction::ViewablePdf::Result made = copy(rebuilt, file, passwordText);
        if (!file.good()) {
            std::fprintf(m_err, "pdf-image-extractor: %s\n",
                         printable(file.status().message).c_str());
            return;
        }
        if (!made.made) {
            if (!m_request.quiet)
                std::fprintf(m_out, "%s: the %s rebuild holds no %s that opens; nothing kept\n",
                             name.c_str(), suffix, what);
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
        CountingObserver counter(control);
        extraction::ExtractionPass(counter).extract_document(kept_path, {});
        if (!m_request.quiet) {
            std::string notes;
            if (made.decrypted)
                notes += "saved decrypted: the source is encrypted";
            if (made.mendedStreams > 0)
                notes += std::string(notes.empty() ? "" : "; ") +
                         std::to_string(made.mendedStreams) +
                         (made.mendedStreams == 1 ? " damaged stream" : " damaged streams") +
                         " written again from what could be read";
            std::fprintf(m_out, "%s: %d page%s and %d image%s found in it%s\n",
                         printable(kept_path.string()).c_str(), counter.pages,
                         counter.pages == 1 ? "" : "s", counter.images,
                         counter.images == 1 ? "" : "s",
                         notes.empty() ? "" : (" (" + notes + ")").c_str());
        }
    };
    rebuild(
        "pages", "page",
        [&](const fs::path &path) { return recovery.rebuild_from_page_objects(path); },
        &extraction::ViewablePdf::copyPages);
    rebuild(
        "objects", "image",
        [&](const fs::path &path) { return recovery.rebuild_without_page_objects(path) != 0; },
        &extraction::ViewablePdf::imagePages);
    const bool stopped = control.stop_requested();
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
