#include "imaging/PngEncoder.h"

#include "imaging/Compositing.h"
#include "imaging/PngWriter.h"

namespace tt::imaging {

WriteResult PngEncoder::encode(const PixmapView &pixmap, OutputFile &out) {
    if (std::string why = whyNotEncodable(pixmap); !why.empty())
        return WriteResult::refused(why);
    if (PngWriter::write(pixmap, out, true) == 0 || !out.good())
        return out.status();
    return WriteResult::refused("the PNG writer could not encode this picture");
}

} // namespace tt::imaging
