/*
 * Formats a message into a fixed buffer, cutting it at 1023 characters, and prints it as one
 * prefixed line.
 */
#include "imaging/Trace.h"

#include <cstdarg>
#include <cstdio>

namespace tt::imaging {

void trace(const char *function, const char *format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "+ PDFMgmtcls: %s(): %s\n", function, message);
}

} // namespace tt::imaging
