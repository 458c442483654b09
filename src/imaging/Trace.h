#pragma once

namespace tt::imaging {

// Where a trace line comes from, named as the PDF library's own error trace names a place: the
// source file (without its extension) and the function. The caller says where: a writer of
// this layer traces in the name of the operation that called it.
struct TraceSource {
    const char *file;
    const char *function;
};

// One line of the trace: "+ file: function(): message". It goes to the calling thread's
// message log, or else to standard error.
[[gnu::format(printf, 2, 3)]] void trace(const TraceSource &source, const char *format, ...);

} // namespace tt::imaging
