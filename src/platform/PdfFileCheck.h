#pragma once

#include <filesystem>
#include <string>

#include "platform/Result.h"

namespace tt::platform {

// What can be told about a file before and after the PDF library has tried it, in the
// command line's words, so that the wizard says why a file cannot be used instead of one
// sentence for every cause.
class PdfFileCheck {
public:
    // Whether the file can be handed to the library: a regular file that opens for reading
    // and holds at least one byte. If not, a sentence naming the file: "Cannot open "a.pdf":
    // Permission denied", ""a.pdf" is a folder, not a PDF file.", ""a.pdf" is empty (0 bytes),
    // not a PDF file.".
    static Result<void> usable(const std::filesystem::path &path);

    // Why neither the library nor the recovery could read a file.
    enum class Unreadable {
        Empty,   // no byte at all
        NotPdf,  // no "%PDF-" where a PDF's header may stand
        Damaged, // a PDF's header, but nothing readable behind it
    };
    static Unreadable classify(const std::filesystem::path &path);
    // The cause as a sentence of its own, for a line that already names the file.
    static const char *reasonText(Unreadable why);
    // The cause in a sentence naming the file as shownAs (its path when empty); a file that
    // can no longer be opened says why.
    static std::string unreadableText(const std::filesystem::path &path,
                                      const std::string &shownAs = {});

    // How far into a file a PDF's header is looked for, as the library itself does.
    static constexpr std::size_t kHeaderWindow = 1024;
};

} // namespace tt::platform
