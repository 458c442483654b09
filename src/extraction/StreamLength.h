#pragma once

struct fz_context;
struct pdf_document;

namespace tt::extraction {

// Mends a stream's /Length that claims more than the file holds. The library trusts the
// number where it guesses a decoded size from it: a /Length of ten billion overflows that guess
// and the image is refused as a failed allocation of exabytes, and raw reads allocate what the
// number says before reading. Such a /Length is replaced, in the open document only, by the
// distance from the stream's start to its "endstream" (or to the end of the file), which is what
// the library's own reader falls back to.
//
// Called once per object the engine looks at; a /Length within the file is left as it is.
void fitStreamLength(fz_context *ctx, pdf_document *doc, int num);

} // namespace tt::extraction
