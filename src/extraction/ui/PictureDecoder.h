#pragma once

#include "extraction/ui/ThumbnailList.h"

#include <QImage>

#include <string>

namespace tt::extraction {

// Decodes one picture again from the file it came from, at full size: a page rendered at
// 72 pixels per inch and laid on white, as every reader shows a page, or an image object
// with its own transparency. A null image when the file, page or object can't be read or
// the picture has more components than a screen shows.
class PictureDecoder {
public:
    static QImage decode(const ThumbnailList::Origin &origin, const std::string &password = {});
};

} // namespace tt::extraction
