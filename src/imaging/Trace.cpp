/*
 * Formats a message, puts the source's file and function before it, and hands the line to the
 * message log; text past either fixed buffer is cut off.
 */
#include "imaging/Trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/MessageLog.h"

namespace tt::imaging {

void trace(const TraceSource &source, const char *format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char line[1200];
    std::snprintf(line, sizeof line, "+ %s: %s(): %s", source.file, source.function, message);
    platform::MessageLog::write(line);
}

} // namespace tt::imaging
