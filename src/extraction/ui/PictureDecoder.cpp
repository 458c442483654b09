#include "extraction/ui/PictureDecoder.h"

#include "extraction/PDFMgmtcls.h"

#include <QPainter>

namespace tt::extraction {

namespace {

// A deep copy of the engine's pixmap, which is valid only during the sink's call.
QImage toImage(const imaging::PixmapView &pixmap) {
    if (pixmap.w <= 0 || pixmap.h <= 0 || !pixmap.samples)
        return {};
    const qsizetype stride = pixmap.stride ? pixmap.stride : qsizetype{pixmap.w} * pixmap.n;
    switch (pixmap.n) {
    case 1:
        return QImage(pixmap.samples, pixmap.w, pixmap.h, stride, QImage::Format_Grayscale8).copy();
    case 4:
        // The library's samples with alpha are premultiplied.
        return QImage(pixmap.samples, pixmap.w, pixmap.h, stride,
                      QImage::Format_RGBA8888_Premultiplied)
            .copy();
    case 2: {
        QImage image(pixmap.w, pixmap.h, QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < pixmap.h; ++y) {
            const std::uint8_t *src = pixmap.samples + qsizetype{y} * stride;
            std::uint8_t *dst = image.scanLine(y);
            for (int x = 0; x < pixmap.w; ++x, src += 2, dst += 4) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = src[1];
            }
        }
        return image;
    }
    default:
        return {};
    }
}

QImage onWhite(const QImage &picture) {
    QImage page(picture.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, picture);
    return page;
}

} // namespace

QImage PictureDecoder::decode(const ThumbnailList::Origin &origin, const std::string &password) {
    CPDFMgmtcls engine;
    // An image is taken by its number, so a document whose page tree is broken (one the
    // recovery took its images from) still gives it.
    const bool opened = origin.kind == ExtractedPicture::Kind::Page
                            ? engine.open_document(origin.pdf, password)
                            : engine.open_document_objects(origin.pdf, password);
    if (!opened)
        return {};
    QImage picture;
    const auto keep = [&](const ExtractedPicture &extracted) {
        picture = toImage(extracted.pixmap);
        return !picture.isNull();
    };
    if (origin.kind == ExtractedPicture::Kind::Page) {
        if (engine.page_picture(origin.number, keep))
            return onWhite(picture);
        return {};
    }
    if (!engine.is_image_object(origin.number) ||
        !engine.image_picture(origin.number, keep, /*withAlpha=*/true))
        return {};
    return picture;
}

} // namespace tt::extraction
