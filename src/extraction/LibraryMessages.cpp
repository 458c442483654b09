/*
 * Forwards the library's errors and warnings to the message log with a prefix, noting on the way
 * warnings of incomplete image data.
 */
#include "extraction/LibraryMessages.h"

#include <cstring>
#include <string>

extern "C" {
#include <mupdf/fitz.h>
}

#include "platform/MessageLog.h"

namespace tt::extraction {

namespace {

void libraryError(void *, const char *message) {
    platform::MessageLog::write(std::string("error: ") + message);
}

void libraryWarning(void *user, const char *message) {
    // The flag is only raised here, never cleared, so one match outlasts later warnings.
    if (std::strstr(message, "truncated image") || std::strstr(message, "premature end"))
        *static_cast<bool *>(user) = true;
    platform::MessageLog::write(std::string("warning: ") + message);
}

} // namespace

void LibraryMessages::route(fz_context *ctx, bool *warned) {
    fz_set_error_callback(ctx, libraryError, nullptr);
    fz_set_warning_callback(ctx, libraryWarning, warned);
}

} // namespace tt::extraction
