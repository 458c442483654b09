// libjpeg prints its warnings ("Corrupt JPEG data: ...") on the process's standard error
// unless whoever sets up a decoder replaces the error manager's output_message, and the PDF
// library's JPEG filter does not. Those lines would reach the terminal of a batch without the
// name of the file they belong to. Every error manager is made by jpeg_std_error, so this
// program's own definition of it comes first: it builds the manager as libjpeg does and sends
// the messages to the calling thread's diagnostic log, with the library's other warnings.
// Code that sets its own output_message afterwards (the JPEG encoder, the toolkit's reader)
// keeps it.
#include "platform/MessageLog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <jpeglib.h>

namespace {

void logMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    tt::platform::MessageLog::write(std::string("warning: jpeg: ") + text);
}

} // namespace

extern "C" struct jpeg_error_mgr *jpeg_std_error(struct jpeg_error_mgr *err) {
    using StdError = struct jpeg_error_mgr *(*)(struct jpeg_error_mgr *);
    static const auto library = reinterpret_cast<StdError>(::dlsym(RTLD_NEXT, "jpeg_std_error"));
    // Without libjpeg's own definition behind this one no manager can be made at all.
    if (!library) {
        std::fputs("jpeg_std_error: libjpeg's definition was not found\n", stderr);
        std::abort();
    }
    library(err);
    err->output_message = logMessage;
    return err;
}
