/*
 * Makes standard input readable at any position. A regular file at offset 0 stays as it is; other
 * accepted input, such as a pipe, is copied to an unnamed file, or to memory within a bound, and
 * the copy then takes over descriptor 0. The whole process shares that descriptor, so make has to
 * run before anything else reads it, and what it has drained from a pipe is not put back on
 * failure.
 */
#include "cli/StandardInputPdf.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RunControl.h"
#include "platform/ScratchFolder.h"
#include "platform/SystemError.h"
#include "save/SaveRun.h"

namespace tt::cli {

namespace {

// How long one wait for the pipe lasts before the stop is looked at again.
constexpr int kPollMilliseconds = 50;

platform::Error failure(const std::string &what, int error) {
    return {what + ": " + platform::systemErrorText(error) + ".", error};
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A write may take less than asked: if 4096 of 65536 bytes go through, the loop goes on with the
// other 61440. On false, errno is still that of the failed write.
bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

platform::Result<void> StandardInputPdf::make(const platform::RunControl &control,
                                              std::uint64_t memoryBound) {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0)
        return failure("No PDF can be read from standard input", errno);
    if (S_ISDIR(st.st_mode))
        return platform::Error{"Standard input is a folder, not a PDF file.", EISDIR};
    // Asked before the device check, because a terminal is a character device too and would get
    // the less helpful message.
    if (::isatty(STDIN_FILENO))
        return platform::Error{"Standard input is a terminal: give the PDF through a pipe or "
                               "with < FILE.pdf.",
                               ENOTTY};
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return platform::Error{"Standard input is a device, not a PDF file.", 0};
    // A file already read up to byte 100 is not left in place: the copy below takes it from there
    // on.
    if (S_ISREG(st.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0)
        return {};

    const std::filesystem::path temp = platform::ScratchFolder::temporaryFolder();
    Descriptor spool{::open(temp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    if (spool.fd < 0) {
        // A file system without unnamed files, or a temporary folder that can't be used.
        spool.fd = ::memfd_create("stdin.pdf", MFD_CLOEXEC);
        // The bound holds only here, where the copy takes up memory; on disk the room is the
        // largest number.
        room = memoryBound;
    }
    if (spool.fd < 0)
        return failure("The PDF on standard input cannot be kept", errno);

    std::uint64_t total = 0;
    char chunk[65536];
    for (;;) {
        if (control.stop_requested())
            return platform::Error{"Reading the PDF on standard input was stopped.", EINTR};
        // Standard input keeps the blocking mode it shares with other processes: a read only
        // follows a poll that found data or the end.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        // A timeout or a signal leads back to the stop check. A closed pipe also ends the wait,
        // and the read then returns 0.
        const int polled = ::poll(&ready, 1, kPollMilliseconds);
        if (polled < 0 && errno != EINTR)
            return failure("The PDF on standard input cannot be read", errno);
        if (polled <= 0)
            continue;
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failure("The PDF on standard input cannot be read", errno);
        }
        if (n == 0)
            break;
        // Checked before the write, so total never exceeds room and the subtraction can't wrap.
        // With a bound of 100000 and 65536 bytes kept, 34464 are left and a chunk of 40000 is
        // refused.
        if (static_cast<std::uint64_t>(n) > room - total)
            return platform::Error{"The PDF on standard input is larger than the memory bound "
                                   "of " +
                                       save::SaveRun::sizeText(memoryBound) +
                                       ", and no unnamed file can be made in \"" + temp.string() +
                                       "\" to hold it.",
                                   EFBIG};
        if (!writeAll(spool.fd, chunk, static_cast<std::size_t>(n)))
            return failure("The PDF on standard input cannot be kept in \"" + temp.string() + "\"",
                           errno);
        total += static_cast<std::uint64_t>(n);
    }
    if (total == 0)
        return platform::Error{"Standard input is empty: no PDF came on it.", 0};
    // Descriptor 0 keeps the copy open after spool closes its own descriptor. The two share one
    // offset, which the writes left at the end of the data.
    if (::dup2(spool.fd, STDIN_FILENO) < 0)
        return failure("The PDF on standard input cannot be kept", errno);
    return {};
}

} // namespace tt::cli
