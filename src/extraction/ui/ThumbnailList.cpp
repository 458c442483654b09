#include "extraction/ui/ThumbnailList.h"

#include "extraction/PassObserver.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "platform/ui/Page.h"
#include "platform/ui/SentMessageChannel.h"
#include "platform/ui/Theme.h"

#include <QColorSpace>
#include <QImageReader>
#include <QListWidget>
#include <QPainter>
#include <QStyle>

#include <mutex>

namespace tt::extraction {

namespace {

constexpr QRgb kFrame = 0xFF000000;        // opaque black
constexpr QRgb kTransparent = 0x00FFFFFF;  // white, see-through
constexpr std::uint32_t kPaper = 0xF4F4F6; // the list's background

// Large pictures are first cut down fast to a few times the thumbnail's size, then
// smoothly to the size itself: the result looks like a smooth scale of the whole picture at
// a fraction of its cost.
QImage stretchToThumbnail(const QImage &picture) {
    constexpr int kSize = ThumbnailList::kSize;
    constexpr int kCoarse = 4 * kSize;
    QImage source = picture;
    if (source.width() > kCoarse || source.height() > kCoarse)
        source =
            source.scaled(std::min(source.width(), kCoarse), std::min(source.height(), kCoarse),
                          Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return source.scaled(kSize, kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage ThumbnailList::make_thumbnail(const std::filesystem::path &file) {
    // Page renders at one pixel per point stay small, but an image object may be a large
    // scan; the reader's default ceiling would refuse those.
    static std::once_flag raised;
    std::call_once(raised, [] {
        if (QImageReader::allocationLimit() < 1024)
            QImageReader::setAllocationLimit(1024);
    });
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    return make_thumbnail(picture);
}

QImage ThumbnailList::make_thumbnail(const QImage &picture) {
    if (picture.isNull())
        return {};
    // Embedded colour profiles are ignored: samples are taken as they are.
    QImage stretched = stretchToThumbnail(picture);
    stretched.setColorSpace(QColorSpace());

    // Partly transparent pixels (the unpainted background of a page render) are laid over
    // white, as a bitmap handed to an image list would be.
    QImage thumbnail(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::white);
    {
        QPainter painter(&thumbnail);
        painter.drawImage(0, 0, stretched);
    }
    thumbnail.convertTo(QImage::Format_ARGB32);

    for (int y = 0; y < kSize; ++y) {
        auto *row = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
        for (int x = 0; x < kSize; ++x) {
            if (y == 0 || y == kSize - 1 || x == 0 || x == kSize - 1)
                row[x] = kFrame;
            else if ((row[x] & 0x00FFFFFF) == 0x00FFFFFF)
                row[x] = kTransparent; // white is the list's mask colour
        }
    }
    return thumbnail;
}

void ThumbnailList::add_thumbnail(const std::filesystem::path &scratchImage) {
    QImage thumbnail = make_thumbnail(scratchImage);
    if (!thumbnail.isNull())
        m_images.push_back(std::move(thumbnail));
}

void ThumbnailList::label_thumbnails(PassObserver &observer,
                                     platform::SentMessageChannel &channel) {
    const int count = imageCount();
    observer.setProgressPosition(0);
    observer.setProgressRange(0, count);
    for (int index = 0; index < count; ++index) {
        if (!observer.keepRunning())
            break;
        const QImage &thumbnail = m_images[static_cast<std::size_t>(index)];
        const bool delivered = channel.send([&](platform::Page &page) {
            if (auto *view = page.control<QListWidget>(CTolvenPDFFilePreviewDlg::kThumbnailList))
                appendItem(*view, index, thumbnail);
        });
        if (!delivered)
            break;
        observer.setProgressPosition(index);
    }
}

void ThumbnailList::clear_thumbnails() {
    while (!m_images.empty())
        m_images.pop_back();
}

void ThumbnailList::setUpView(QListWidget &view) {
    // White is see-through in a thumbnail, so the list is a sheet of paper: pages read as
    // pages and the black frames stand out, inside the dark page around it.
    view.setStyleSheet(
        QString::asprintf("QListWidget { color: #%06X; background: #%06X; border: 1px solid #%06X;"
                          " padding-top: 6px;"
                          " selection-background-color: #%06X; selection-color: #%06X; }",
                          platform::Theme::Sunken, kPaper, platform::Theme::Border,
                          platform::Theme::Accent, platform::Theme::AccentText));
    view.ensurePolished();
    view.setIconSize(QSize(kSize, kSize));
    view.setUniformItemSizes(true);
    view.setTextElideMode(Qt::ElideNone);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // As many columns as the width takes, spread evenly across it.
    const int scrollBar = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    const int usable = view.width() - 2 * view.frameWidth() - scrollBar;
    const int columns = std::max(1, usable / (kSize + 4));
    // One pixel to spare: a grid that fills the viewport exactly wraps one column early.
    view.setGridSize(QSize(usable / columns - 1, kSize + view.fontMetrics().height() + 14));
}

void ThumbnailList::appendItem(QListWidget &view, int index, const QImage &thumbnail) {
    auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)),
                                     QString::fromLatin1(kItemPrefix) + QString::number(index));
    view.insertItem(view.count(), item);
}

void ThumbnailList::clearView(QListWidget &view) {
    view.clear();
}

} // namespace tt::extraction
