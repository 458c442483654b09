#pragma once

struct fz_context;

namespace tt::extraction {

// Where the library's own error and warning lines go: where the engine's trace goes, to the log
// of the thread that works on the document, or else to standard error, worded as the library's
// default handlers word them.
class LibraryMessages {
public:
    // Sends ctx's lines there. warned (which must outlive ctx's use) is raised whenever a
    // warning says that an image's data ended early: the library's "padding truncated image",
    // or a decoder's "premature end"; the picture is then partial.
    static void route(fz_context *ctx, bool *warned);
};

} // namespace tt::extraction
