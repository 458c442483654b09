#include "save/PngEncoder.h"

#include "save/Compositing.h"

namespace tt::save {

namespace {

// The single call into the engine's PNG writer; 0 on success, -1 on failure.
int writePngFile(const extraction::PixmapView &, const std::filesystem::path &) {
    // TODO: call CPDFMgmtcls::write_png once the engine is in.
    return -1;
}

} // namespace

WriteResult PngEncoder::encode(const extraction::PixmapView &pixmap, OutputFile &out) {
    if (std::string why = whyNotEncodable(pixmap); !why.empty())
        return WriteResult::refused(why);
    if (!out.close())
        return out.status();
    if (writePngFile(pixmap, out.temporaryPath()) != 0)
        return WriteResult::refused("PNG writer unavailable");
    return out.status();
}

} // namespace tt::save
