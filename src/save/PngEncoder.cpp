#include "save/PngEncoder.h"

#include <cerrno>

#include "extraction/PDFMgmtcls.h"
#include "save/Compositing.h"
#include "save/SystemError.h"

namespace tt::save {

WriteResult PngEncoder::encode(const extraction::PixmapView &pixmap, OutputFile &out) {
    if (std::string why = whyNotEncodable(pixmap); !why.empty())
        return WriteResult::refused(why);
    if (!out.close())
        return out.status();
    // The writer answers only 0 or -1; errno tells a failing disk (which ends a run) from a
    // picture too large for memory or the compressor (which skips this picture only).
    errno = 0;
    if (extraction::CPDFMgmtcls::write_png(pixmap, out.temporaryPath(), true) == 0)
        return out.status();
    const int error = errno;
    if (error == 0 || error == ENOMEM)
        return WriteResult::refused("the PNG writer could not encode this picture");
    return WriteResult::failed(error, "Cannot write \"" +
                                          out.temporaryPath().parent_path().string() +
                                          "\": " + systemErrorText(error));
}

} // namespace tt::save
