/*
 * Lets MuPDF read from an already open stdio file in chunks: openFileStream ties the refill, seek
 * and drop callbacks to one FileState. The caller must keep the file open while the stream is in
 * use.
 */
#include "extraction/FileStream.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
}

namespace tt::extraction {

namespace {

struct FileState {
    std::FILE *file;
    unsigned char buffer[8192];
};

int nextChunk(fz_context *ctx, fz_stream *stm, size_t) {
    auto *state = static_cast<FileState *>(stm->state);
    const size_t got = std::fread(state->buffer, 1, sizeof state->buffer, state->file);
    // A short read alone may just be the end of the file, whose last bytes must still be
    // delivered.
    if (got < sizeof state->buffer && std::ferror(state->file))
        fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", std::strerror(errno));
    stm->rp = state->buffer;
    stm->wp = state->buffer + got;
    // pos is the file offset matching wp, not rp: after a first full chunk it is 8192, though only
    // one byte gets consumed below.
    stm->pos += static_cast<int64_t>(got);
    if (got == 0)
        return EOF;
    return *stm->rp++;
}

void seekTo(fz_context *ctx, fz_stream *stm, int64_t offset, int whence) {
    auto *state = static_cast<FileState *>(stm->state);
    if (::fseeko(state->file, static_cast<off_t>(offset), whence) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", std::strerror(errno));
    stm->pos = static_cast<int64_t>(::ftello(state->file));
    // Empties the buffer, so the next read refills from the new offset rather than serving stale
    // bytes.
    stm->rp = state->buffer;
    stm->wp = state->buffer;
}

// The stream's state goes with the stream; the file stays open.
void dropState(fz_context *ctx, void *state) {
    fz_free(ctx, state);
}

} // namespace

fz_stream *openFileStream(fz_context *ctx, std::FILE *file) {
    auto *state = fz_malloc_struct(ctx, FileState);
    state->file = file;
    // On failure the library drops the state through dropState, which leaves the file alone.
    fz_stream *stm = fz_new_stream(ctx, state, nextChunk, dropState);
    stm->seek = seekTo;
    return stm;
}

} // namespace tt::extraction
