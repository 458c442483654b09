#pragma once

#include <cstdint>

#include "platform/Result.h"

namespace tt::platform {
class RunControl;
}

namespace tt::cli {

// A PDF given as "-": what comes on standard input, made a regular file that the engine, the
// recovery and every check open by name (/dev/stdin) as they open any other file, each with a
// read position of its own.
//
// A regular file read from its start is used as it is. Anything else (a pipe, a socket, a
// file already partly read) is copied into an unnamed file in the temporary folder
// ($TMPDIR, else /tmp), which no other process can open and which goes with the process
// however it ends; where none can be made there, into memory, up to memoryBound bytes. The
// copy then stands in for standard input. A terminal or a device is refused: neither is
// a PDF anyone means to pipe.
class StandardInputPdf {
public:
    // Reads until the writer closes the pipe, or a stop is requested on control.
    static platform::Result<void> make(const platform::RunControl &control,
                                       std::uint64_t memoryBound);
};

} // namespace tt::cli
