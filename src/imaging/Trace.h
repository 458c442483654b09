#pragma once

namespace tt::imaging {

// One line of the engine's trace on standard error, with the location prefix of the PDF
// library's own error trace: "+ PDFMgmtcls: function(): message".
[[gnu::format(printf, 2, 3)]] void trace(const char *function, const char *format, ...);

} // namespace tt::imaging
