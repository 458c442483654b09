#pragma once

#include <cstdio>

struct fz_context;
struct fz_stream;

namespace tt::extraction {

// A stream of the PDF library that reads through an open file and never closes it: the caller
// keeps the file and closes it after the stream is dropped. The library's own stream for a
// borrowed file closes that file when the library runs out of memory while making the stream,
// and the caller's close then closed it a second time; this one leaves the file as it was
// whatever fails. Throws as the library does.
fz_stream *openFileStream(fz_context *ctx, std::FILE *file);

} // namespace tt::extraction
