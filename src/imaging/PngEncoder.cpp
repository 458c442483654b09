#include "save/PngEncoder.h"

#include "extraction/PDFMgmtcls.h"
#include "extraction/SystemError.h"
#include "save/Compositing.h"

namespace tt::save {

extraction::WriteResult PngEncoder::encode(const extraction::PixmapView &pixmap,
                                           extraction::OutputFile &out) {
    if (std::string why = whyNotEncodable(pixmap); !why.empty())
        return extraction::WriteResult::refused(why);
    if (extraction::CPDFMgmtcls::write_png(pixmap, out, true) == 0 || !out.good())
        return out.status();
    return extraction::WriteResult::refused("the PNG writer could not encode this picture");
}

} // namespace tt::save
