/*
 * Gathers what went wrong with a file and turns it into verdicts and words. leaveOut() and cutBy()
 * fill a FileOutcome; complete(), failed() and leftOutText() only read it, and
 * SaveResult::failed() folds the files' verdicts into one. Nothing here locks.
 */
#include "save/SaveResult.h"

#include <algorithm>

namespace tt::save {

using Kind = extraction::ExtractedPicture::Kind;

std::string LeftOut::name() const {
    switch (kind) {
    case Kind::Page:
        return "page " + std::to_string(number);
    case Kind::Image:
        return "image " + std::to_string(number);
    case Kind::Inline:
        return "page " + std::to_string(number) + ", inline image" +
               (inlineIndex > 0 ? " " + std::to_string(inlineIndex) : std::string());
    case Kind::Tiles:
        return "page " + std::to_string(number) + ", joined tiles";
    }
    return "picture " + std::to_string(number);
}

bool FileOutcome::complete() const {
    // Failed alone still counts as complete; it takes a cut to make such a file incomplete.
    return cut == Cut::None && status != Status::NotStarted && status != Status::Stopped;
}

bool FileOutcome::failed() const {
    // tooSmall and duplicates don't count, being no faults.
    return status == Status::Failed || status == Status::Stopped || cut != Cut::None ||
           leftOutCount > 0 || pagesFailed + imagesFailed + tooLarge + picturesSkipped > 0;
}

void FileOutcome::leaveOut(LeftOut picture) {
    // The recovery's passes meet the pictures the first pass could not make again. Inline
    // images are told apart by their place alone, often not known.
    if (picture.kind != extraction::ExtractedPicture::Kind::Inline)
        for (const LeftOut &kept : leftOut)
            if (kept.kind == picture.kind && kept.number == picture.number &&
                kept.why == picture.why)
                return;
    // Counted before the cap is checked: 103 different faults leave 100 entries and a count of
    // 103.
    ++leftOutCount;
    if (picture.why == LeftOut::Why::OutOfMemory)
        cutBy(Cut::OutOfMemory);
    if (leftOut.size() < kLeftOutKept)
        leftOut.push_back(std::move(picture));
}

void FileOutcome::cutBy(Cut why) {
    // An OutOfMemory already set outlasts a later WriteError.
    if (cut == Cut::None)
        cut = why;
}

std::string FileOutcome::leftOutText(std::size_t shown) const {
    std::string text;
    const std::size_t named = std::min(shown, leftOut.size());
    for (std::size_t i = 0; i < named; ++i)
        text += (i ? "; " : "") + leftOut[i].name() + ": " + leftOut[i].reason;
    // Taking the larger of count and list keeps the unsigned subtraction from wrapping, as named
    // never exceeds the list. With 9 left out and 5 named, 4 remain; with none named, the text is
    // "9 pictures".
    const std::size_t more =
        std::max(static_cast<std::size_t>(std::max(leftOutCount, 0)), leftOut.size()) - named;
    if (more > 0)
        text += (text.empty() ? "" : "; and ") + std::to_string(more) +
                (named > 0 ? " more" : (more == 1 ? " picture" : " pictures"));
    return text;
}

bool SaveResult::failed() const {
    // A Completed run can still fail through one file.
    return status != Status::Completed ||
           std::any_of(files.begin(), files.end(), [](const FileOutcome &f) { return f.failed(); });
}

} // namespace tt::save
