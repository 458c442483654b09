#include "platform/DiagnosticOutput.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tt::platform {

bool DiagnosticOutput::redirect(const char *logFile) {
    int fd = -1;
    if (logFile && *logFile)
        fd = ::open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // What the streams hold still belongs where it was going.
    std::fflush(stdout);
    std::fflush(stderr);
    const bool moved = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    return moved;
}

} // namespace tt::platform
