#include "extraction/ui/ThumbnailList.h"

#include "extraction/PassObserver.h"
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"
#include "extraction/ui/PngThumbnailReader.h"
#include "extraction/ui/ThumbnailMaker.h"
#include "platform/ui/Page.h"
#include "platform/ui/SentMessageChannel.h"
#include "platform/ui/Theme.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <mutex>

namespace tt::extraction {

namespace {

constexpr QRgb kFrame = 0xFF000000;        // opaque black
constexpr QRgb kTransparent = 0x00FFFFFF;  // white, see-through
constexpr std::uint32_t kPaper = 0xF4F4F6; // the list's background

// Large pictures are first cut down fast to a few times the thumbnail's size, then
// smoothly to the size itself: the result looks like a smooth scale of the whole picture at
// a fraction of its cost. The smooth scale runs on premultiplied pixels, its fast path.
QImage stretchToThumbnail(const QImage &picture) {
    constexpr int kSize = ThumbnailList::kSize;
    constexpr int kCoarse = ThumbnailList::kReadSide;
    QImage source = picture;
    if (source.width() > kCoarse || source.height() > kCoarse)
        source =
            source.scaled(std::min(source.width(), kCoarse), std::min(source.height(), kCoarse),
                          Qt::IgnoreAspectRatio, Qt::FastTransformation);
    source.convertTo(QImage::Format_ARGB32_Premultiplied);
    return source.scaled(kSize, kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

void ThumbnailList::allowLargePictures() {
    // Page renders at one pixel per point stay small, but an image object may be a large
    // scan; the reader's default ceiling would refuse those. The ceiling is one plain value
    // for the whole process, read by every reader on any thread: it is written once, before
    // the first thread that reads pictures starts.
    static std::once_flag raised;
    std::call_once(raised, [] {
        if (QImageReader::allocationLimit() < 1024)
            QImageReader::setAllocationLimit(1024);
    });
}

QImage ThumbnailList::readPicture(QImageReader &reader) {
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    // The reader scales as it decodes, a band of rows at a time where the format allows it:
    // a large scan costs neither its full size in memory nor a full-size scaling afterwards.
    const QSize size = reader.size();
    if (size.width() > kReadSide || size.height() > kReadSide)
        reader.setScaledSize(
            QSize(std::min(size.width(), kReadSide), std::min(size.height(), kReadSide)));
    return reader.read();
}

QImage ThumbnailList::make_thumbnail(const std::filesystem::path &file) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly))
        return {};
    return thumbnailOfFile(input.readAll());
}

QImage ThumbnailList::thumbnailOfFile(const QByteArray &contents) {
    // The scratch files of a pass are read straight into the square; any other picture the
    // general way.
    QImage onWhite = PngThumbnailReader::read(contents, kSize);
    if (!onWhite.isNull())
        return framed(std::move(onWhite));
    QBuffer buffer;
    buffer.setData(contents);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return make_thumbnail(readPicture(reader));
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
    return framed(std::move(thumbnail));
}

QImage ThumbnailList::framed(QImage onWhite) {
    onWhite.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < kSize; ++y) {
        auto *row = reinterpret_cast<QRgb *>(onWhite.scanLine(y));
        for (int x = 0; x < kSize; ++x) {
            if (y == 0 || y == kSize - 1 || x == 0 || x == kSize - 1)
                row[x] = kFrame;
            else if ((row[x] & 0x00FFFFFF) == 0x00FFFFFF)
                row[x] = kTransparent; // white is the list's mask colour
        }
    }
    return onWhite;
}

ThumbnailList::ThumbnailList() {
    allowLargePictures();
}

ThumbnailList::~ThumbnailList() = default;

void ThumbnailList::add_thumbnail(const std::filesystem::path &scratchImage, Origin origin) {
    QFile file(QString::fromStdString(scratchImage.string()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray contents = file.readAll();
    if (!m_maker)
        m_maker = std::make_unique<ThumbnailMaker>();
    m_pending.push_back(std::move(origin));
    m_maker->add(std::move(contents), static_cast<int>(m_pending.size() - 1));
}

void ThumbnailList::collect() {
    if (!m_maker)
        return;
    for (ThumbnailMaker::Made &made : m_maker->take()) {
        m_images.push_back(std::move(made.thumbnail));
        m_origins.push_back(std::move(m_pending.at(static_cast<std::size_t>(made.tag))));
    }
    m_pending.clear();
}

const ThumbnailList::Origin &ThumbnailList::origin(int index) {
    collect();
    return m_origins.at(static_cast<std::size_t>(index));
}

void ThumbnailList::setOriginFile(int fromIndex, const std::filesystem::path &pdf) {
    collect();
    for (std::size_t i = static_cast<std::size_t>(std::max(0, fromIndex)); i < m_origins.size();
         ++i)
        m_origins[i].pdf = pdf;
}

int ThumbnailList::imageCount() {
    collect();
    return static_cast<int>(m_images.size());
}

const QImage &ThumbnailList::image(int index) {
    collect();
    return m_images.at(static_cast<std::size_t>(index));
}

void ThumbnailList::label_thumbnails(PassObserver &observer,
                                     platform::SentMessageChannel &channel) {
    const int count = imageCount();
    observer.setProgressPosition(0);
    observer.setProgressRange(0, count);
    // Items go over in batches, each a short call on the UI thread: one call per item would
    // keep the worker waiting for the UI thread, one call for all would keep the UI thread
    // from its events. Keep running is still asked before each item.
    int next = m_labelled;
    while (next < count) {
        int end = next;
        while (end < count && end - next < kItemsPerCall && observer.keepRunning())
            ++end;
        if (end == next)
            break;
        if (!sendItems(channel, next, end))
            break;
        next = end;
        observer.setProgressPosition(end - 1);
    }
}

bool ThumbnailList::label_rest(platform::SentMessageChannel &channel) {
    const int count = imageCount();
    while (m_labelled < count) {
        const int first = m_labelled;
        if (!sendItems(channel, first, std::min(count, first + kItemsPerCall)))
            return false;
    }
    return true;
}

bool ThumbnailList::sendItems(platform::SentMessageChannel &channel, int first, int end) {
    const bool delivered = channel.send([&](platform::Page &page) {
        auto *view = page.control<QListWidget>(CTolvenPDFFilePreviewDlg::kThumbnailList);
        for (int index = first; view && index < end; ++index)
            appendItem(*view, index, m_images[static_cast<std::size_t>(index)],
                       m_origins[static_cast<std::size_t>(index)]);
    });
    if (delivered)
        m_labelled = end;
    return delivered;
}

void ThumbnailList::clear_thumbnails() {
    collect();
    m_labelled = 0;
    while (!m_images.empty())
        m_images.pop_back();
    m_origins.clear();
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

namespace {
constexpr int kOriginFileRole = Qt::UserRole;
constexpr int kOriginKindRole = Qt::UserRole + 1;
constexpr int kOriginNumberRole = Qt::UserRole + 2;
} // namespace

void ThumbnailList::appendItem(QListWidget &view, int index, const QImage &thumbnail,
                               const Origin &origin) {
    auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)),
                                     QString::fromLatin1(kItemPrefix) + QString::number(index));
    item->setData(kOriginFileRole, QString::fromStdString(origin.pdf.string()));
    item->setData(kOriginKindRole, static_cast<int>(origin.kind));
    item->setData(kOriginNumberRole, origin.number);
    view.insertItem(view.count(), item);
}

ThumbnailList::Origin ThumbnailList::originOf(const QListWidgetItem &item) {
    Origin origin;
    origin.pdf = item.data(kOriginFileRole).toString().toStdString();
    origin.kind = static_cast<ExtractedPicture::Kind>(item.data(kOriginKindRole).toInt());
    origin.number = item.data(kOriginNumberRole).toInt();
    return origin;
}

void ThumbnailList::clearView(QListWidget &view) {
    view.clear();
}

} // namespace tt::extraction
