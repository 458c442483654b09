/*
 * Turns the callbacks of a save run into JSON lines appended to the manifest, and hands the
 * observer callbacks on to a second observer that shows the run. An output path is reserved
 * through pictureClaimed, which may refuse it; pictureRecorded writes the details of a picture,
 * and fileFinished closes a file with a reason line, a completion line, both or neither. Files are
 * known by their index into the list of PDFs. That list, the manifest and the second observer are
 * held by reference and must outlive this object. The map of claims has its own mutex, which is
 * never held while a line is appended.
 */
#include "cli/ManifestReport.h"

#include <sys/stat.h>

#include "cli/JsonLine.h"

namespace fs = std::filesystem;

namespace tt::cli {

using save::FileOutcome;

namespace {

// The written file's type by its extension: with the original format it varies per picture.
std::string formatOf(const save::PictureRecord &record) {
    if (record.format != imaging::OutputFormat::Original)
        return std::string(imaging::extensionOf(record.format));
    // extension() keeps its dot: "a/p3.jp2" gives ".jp2" and so "jp2". A name without an extension
    // is returned empty as it is, since substr(1) on an empty string throws.
    const std::string extension = record.output.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

const char *statusName(FileOutcome::Status status) {
    switch (status) {
    case FileOutcome::Status::NotStarted:
        return "not-started";
    case FileOutcome::Status::Written:
        return "written";
    case FileOutcome::Status::NoPictures:
        return "no-pictures";
    case FileOutcome::Status::Stopped:
        return "stopped";
    case FileOutcome::Status::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so that a
    // compiler can warn when a new status is not named above.
    return "failed";
}

const char *cutName(FileOutcome::Cut cut) {
    switch (cut) {
    case FileOutcome::Cut::None:
        return "";
    case FileOutcome::Cut::OutOfMemory:
        return "out-of-memory";
    case FileOutcome::Cut::TimeLimit:
        return "time-limit";
    case FileOutcome::Cut::Stop:
        return "stop";
    case FileOutcome::Cut::WriteError:
        return "write-error";
    }
    return "";
}

// Absolute, so that the records mean the same file whatever folder a later run starts in.
std::string absoluteText(const fs::path &path) {
    return Manifest::pathKey(path);
}

} // namespace

ManifestReport::ManifestReport(Manifest &manifest, const std::vector<fs::path> &pdfs,
                               save::SaveRunObserver &shown)
    : m_manifest(manifest), m_pdfs(pdfs), m_shown(shown) {}

std::string ManifestReport::source(std::size_t file) const {
    // The index is not checked: it must be below the size of the list given to the constructor.
    return absoluteText(m_pdfs[file]);
}

bool ManifestReport::isComplete(const FileOutcome &outcome) {
    return outcome.complete();
}

void ManifestReport::fileStarted(std::size_t file, const fs::path &pdf, std::size_t finished,
                                 std::size_t total) {
    m_shown.fileStarted(file, pdf, finished, total);
}

void ManifestReport::fileFinished(std::size_t file, const FileOutcome &outcome,
                                  std::size_t finished, std::size_t total) {
    const bool complete = isComplete(outcome);
    // A file that failed, gave nothing, was cut or left pictures out says why.
    if (outcome.status == FileOutcome::Status::NoPictures ||
        outcome.status == FileOutcome::Status::Failed || outcome.failed()) {
        // This block and the one for complete files are independent: an outcome that meets both
        // conditions gets two lines, the reason first.
        JsonLine line;
        line.add("record", "file")
            .addPath("source", source(file))
            .add("status", outcome.needsPassword ? "needs-password" : statusName(outcome.status));
        if (outcome.cut != FileOutcome::Cut::None)
            line.add("cut", cutName(outcome.cut));
        // A copy, since the outcome is shared with the observer below. With the reason "Cut
        // short." and the left-out text "3 left out" the line says "Cut short. 3 left out."; with
        // no reason it says "3 left out.", without a leading space. A failed file keeps its bare
        // reason.
        std::string reason = outcome.reason;
        if (outcome.status != FileOutcome::Status::Failed && outcome.leftOutCount > 0)
            reason += (reason.empty() ? "" : " ") + outcome.leftOutText() + ".";
        line.add("reason", reason);
        append(line.text());
    }
    if (complete) {
        JsonLine line;
        line.add("record", "complete")
            .addPath("source", source(file))
            .add("status", statusName(outcome.status))
            .add("pictures", outcome.picturesWritten);
        // The key is there only when something was left out, so a reader must take its absence as
        // zero.
        if (outcome.leftOutCount > 0)
            line.add("left_out", outcome.leftOutCount);
        append(line.text());
    }
    m_shown.fileFinished(file, outcome, finished, total);
}

void ManifestReport::append(const std::string &line) {
    // A failed write ends the manifest; the job says it once, when it closes the manifest.
    static_cast<void>(m_manifest.append(line));
}

void ManifestReport::pictureProgressRange(std::size_t file, int lower, int upper) {
    m_shown.pictureProgressRange(file, lower, upper);
}

void ManifestReport::pictureProgressPosition(std::size_t file, int position) {
    m_shown.pictureProgressPosition(file, position);
}

// Adds no manifest line: the path alone lacks the size and the hash, which come with
// pictureRecorded.
void ManifestReport::pictureWritten(std::size_t file, const fs::path &path) {
    m_shown.pictureWritten(file, path);
}

bool ManifestReport::pictureClaimed(std::size_t file, const save::PictureRecord &record,
                                    save::NameStep step) {
    // Worked out before the lock is taken, to keep the locked part short. The same text is the key
    // in the map and the output in the lines, so two spellings that pathKey makes equal count as
    // one name.
    const std::string output = absoluteText(record.output);
    {
        // The look into the map, the look at the disk and the insertion must be one step:
        // otherwise two workers could both find a name free and both claim it.
        std::lock_guard lock(m_claimsMutex);
        if (step == save::NameStep::Claim) {
            struct stat there {};
            // lstat does not follow links, so even a symbolic link to nothing counts as a name in
            // use.
            if (m_claiming.contains(output) || ::lstat(output.c_str(), &there) == 0)
                return false;
            m_claiming.emplace(output, file);
        } else if (const auto held = m_claiming.find(output);
                   held != m_claiming.end() && held->second == file) {
            // Only the file that holds the name gives it up: when file 0 has claimed it, a later
            // step from file 1 leaves the entry alone.
            m_claiming.erase(held);
        }
    }
    // A refused claim has already returned and leaves no line. A step that is neither Claim nor
    // Taken only releases the name.
    if (step == save::NameStep::Claim)
        append(JsonLine()
                   .add("record", "claim")
                   .addPath("source", source(file))
                   .addPath("output", output)
                   .add("bytes", record.bytes)
                   .add("sha256", record.sha256)
                   .text());
    else if (step == save::NameStep::Taken)
        append(JsonLine()
                   .add("record", "taken")
                   .addPath("source", source(file))
                   .addPath("output", output)
                   .text());
    // False means a refused claim and nothing else; a line that could not be appended does not
    // change the answer.
    return true;
}

void ManifestReport::pictureRecorded(std::size_t file, const save::PictureRecord &record) {
    // Tiles count as a page, so their number goes under "page": tiles with number 4 give kind
    // "tiles" and page 4, while a picture of any kind but these two with number 12 gives kind
    // "image" and object 12.
    const bool tiles = record.kind == extraction::ExtractedPicture::Kind::Tiles;
    const bool page = record.kind == extraction::ExtractedPicture::Kind::Page || tiles;
    append(JsonLine()
               .add("record", "picture")
               .addPath("source", source(file))
               .add("kind", tiles  ? "tiles"
                            : page ? "page"
                                   : "image")
               .add(page ? "page" : "object", record.number)
               .addPath("output", absoluteText(record.output))
               .add("width", record.width)
               .add("height", record.height)
               .add("format", formatOf(record))
               .add("bytes", record.bytes)
               .add("sha256", record.sha256)
               .text());
    // A picture with a separate globals file gets a second line after its own; "image" repeats the
    // picture's output path to tie the two together.
    if (!record.globalsOutput.empty())
        append(JsonLine()
                   .add("record", "globals")
                   .addPath("source", source(file))
                   .addPath("output", absoluteText(record.globalsOutput))
                   .addPath("image", absoluteText(record.output))
                   .add("bytes", record.globalsBytes)
                   .add("sha256", record.globalsSha256)
                   .text());
    m_shown.pictureRecorded(file, record);
}

} // namespace tt::cli
