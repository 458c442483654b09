/*
 * Tells why a file cannot be used as a PDF, from its size and a search of its first bytes for the
 * header, without parsing it. The check before use looks only for a file that opens and is not
 * empty; the header is searched when a reason is wanted. A file that has the header is then called
 * damaged, so classification makes sense only for one that has already failed to load.
 */
#include "platform/PdfFileCheck.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace tt::platform {

namespace {

std::string quotedName(const std::filesystem::path &path) {
    return "\"" + path.string() + "\"";
}

// Closes the descriptor however the caller leaves.
struct Descriptor {
    // Owned here: a copy of this struct would close the same descriptor twice.
    int fd;
    ~Descriptor() { ::close(fd); }
};

// A failed fstat counts as not empty, so classify() goes on to the header.
bool isEmpty(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size == 0;
}

// Whether "%PDF-" stands in the file's first bytes; a read error counts as no header.
bool hasHeader(int fd) {
    char bytes[PdfFileCheck::kHeaderWindow];
    std::size_t held = 0;
    // One read may return less than asked for, so reading goes on until the window is full or the
    // file ends. An error also ends it, and the bytes held so far are still searched.
    while (held < sizeof bytes) {
        const ssize_t got = ::read(fd, bytes + held, sizeof bytes - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
    }
    // The header may stand anywhere in the window, not just at its start, but must lie in it
    // whole.
    return std::string_view(bytes, held).find("%PDF-") != std::string_view::npos;
}

} // namespace

Result<void> PdfFileCheck::usable(const std::filesystem::path &path) {
    Result<int> opened = RegularFile::open(path);
    if (!opened)
        return opened.error();
    const Descriptor file{opened.value()};
    if (isEmpty(file.fd))
        return Error{quotedName(path) + " is empty (0 bytes), not a PDF file.", 0};
    return {};
}

PdfFileCheck::Unreadable PdfFileCheck::classify(const std::filesystem::path &path) {
    Result<int> opened = RegularFile::open(path);
    // The reason for the failed open is lost here; unreadableText() opens the file itself first to
    // keep it.
    if (!opened)
        return Unreadable::NotPdf;
    const Descriptor file{opened.value()};
    if (isEmpty(file.fd))
        return Unreadable::Empty;
    return hasHeader(file.fd) ? Unreadable::Damaged : Unreadable::NotPdf;
}

const char *PdfFileCheck::reasonText(Unreadable why) {
    switch (why) {
    case Unreadable::Empty:
        return "Empty (0 bytes), not a PDF file.";
    case Unreadable::NotPdf:
        return "Not a PDF file: it has no \"%PDF-\" header.";
    case Unreadable::Damaged:
        // Leaves the switch for the text below, so that the function returns a text on every path.
        break;
    }
    return "Cannot be read as a PDF: damaged beyond recovery.";
}

std::string PdfFileCheck::unreadableText(const std::filesystem::path &path,
                                         const std::string &shownAs) {
    const std::string name = shownAs.empty() ? quotedName(path) : "\"" + shownAs + "\"";
    // Opened only to learn whether it can be: the open's own message is more exact than the NotPdf
    // that classify() would give. That message is passed on as it is, without shownAs.
    Result<int> opened = RegularFile::open(path);
    if (!opened)
        return opened.error().message;
    ::close(opened.value());
    switch (classify(path)) {
    case Unreadable::Empty:
        break;
    case Unreadable::NotPdf:
        return name + " is not a PDF file: it has no \"%PDF-\" header.";
    case Unreadable::Damaged:
        return name + " cannot be read as a PDF: it is damaged beyond recovery.";
    }
    return name + " is empty (0 bytes), not a PDF file.";
}

} // namespace tt::platform
