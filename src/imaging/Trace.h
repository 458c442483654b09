#pragma once

namespace tt::imaging {

// One line of the engine's trace, with the location prefix of the PDF library's own error
// trace: "+ PDFMgmtcls: function(): message". It goes to the calling thread's message log, or
// else to standard error.
[[gnu::format(printf, 2, 3)]] void trace(const char *function, const char *format, ...);

} // namespace tt::imaging
